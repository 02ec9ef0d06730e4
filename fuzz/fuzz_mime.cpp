// Properties of the MIME reader on any bytes, in every mode (the forced
// line modes, --utf8 or not): it never crashes or hangs, and
// - a non-text part is copied byte for byte: the input is cut in two, the
//   first piece becomes the first part of a multipart message (headers,
//   body, nested structure, whatever it holds), the second the payload of
//   an application/octet-stream part after it, which must come out
//   unchanged;
// - it writes the same whether long lines come whole or in pieces;
// - lines that map one to one keep their order: the first piece also
//   becomes the body of a message that declares nothing, read under -7,
//   where every line comes out as itself with some 8th bits set.
// - a message that declares nothing, whose body is English words, numbers
//   and punctuation in lines of any length (no "=XX" escape, no encoded
//   word), comes out byte for byte under the model: plain text is never
//   decoded;
// - the output, run through again with the same options, comes out
//   unchanged (without a forced mode, which makes no claim about its
//   output), for text without control bytes.
// Lines that would end the outer multipart or start a new message are kept
// out of both pieces.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "charset/cp949.h"
#include "charset/utf8_output.h"
#include "common/byte_sink.h"
#include "common/line_source.h"
#include "line_loop/line_filter.h"
#include "mime/mime_filter.h"
#include "nomsb/model.h"
#include "nomsb/restorer.h"
#include "reference/piecewise_lines.h"

namespace {

using namespace ksmend;

std::string without_structure(std::string_view piece) {
  std::string out;
  std::size_t start = 0;
  while (start < piece.size()) {
    std::size_t end = piece.find('\n', start);
    end = end == std::string_view::npos ? piece.size() : end + 1;
    const std::string_view line = piece.substr(start, end - start);
    if (line.starts_with("--B") || line.starts_with("From ")) out.push_back('x');
    out.append(line);
    start = end;
  }
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  return out;
}

std::string run(std::string_view input, const FilterOptions& options) {
  MemoryLines lines(input);
  ByteSink out;
  filter_mime(lines, options, out);
  return std::string(out.view());
}

// The same through a reader that holds `capacity` bytes of a line at once.
std::string run_in_pieces(std::string_view input, const FilterOptions& options,
                          std::size_t capacity) {
  reference::PiecewiseLines lines(input, capacity);
  ByteSink out;
  filter_mime(lines, options, out);
  return std::string(out.view());
}

constexpr std::optional<LineType> forced_types[] = {
    std::nullopt, LINE_NOMSB, LINE_BASE64, LINE_ISO2022KR, LINE_QP,
};

// Bytes 0x80 and above, and the 8th bit set by a restorer, cleared.
std::string seven_bit(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7fU);
  return out;
}

// Lines of English from the bytes, as people write it: each byte picks a
// word or a number (a blank before it), a punctuation mark after a word
// (one at most), or a line end.
std::string english(std::string_view bytes) {
  static constexpr std::string_view words[] = {
      "the", "minutes", "of", "our", "meeting", "are", "below", "Thanks", "Hello", "Regards",
      "OK", "Yes", "No", "TODO", "Kim", "Seoul", "test", "see", "you", "at", "noon", "and",
      "price", "is", "version", "file", "sent", "again", "Best", "wishes", "Park", "Lee"};
  static constexpr std::string_view marks = ".,;:!)-'/\"?";
  std::string out;
  bool after_word = false;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c % 8 == 0) {
      out.push_back('\n');
      after_word = false;
      continue;
    }
    if (c % 8 == 2) {
      if (after_word) out.push_back(marks[c / 8 % marks.size()]);
      after_word = false;
      continue;
    }
    if (!out.empty() && out.back() != '\n') out.push_back(' ');
    if (c % 8 == 1)
      out += std::to_string(c * 37U + out.size());
    else
      out += words[c / 8 % std::size(words)];
    after_word = true;
  }
  out.push_back('\n');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Utf8Output utf8(*Cp949Table::from_iconv());
  static KsOutput ks;
  static NomsbTextModel model(NomsbModel::builtin());
  if (size < 3) return 0;
  const std::size_t cut = 1 + data[0] % (size - 2);
  const unsigned mode = data[1];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string first = without_structure(rest.substr(0, cut - 1));
  const std::string payload = without_structure(rest.substr(cut - 1));

  FilterOptions options{.mode = {.forced = forced_types[mode % 5], .auto_nomsb = (mode & 8U) != 0},
                        .output = (mode & 16U) != 0 ? static_cast<TextOutput*>(&utf8) : &ks,
                        .nomsb = (mode & 32U) != 0 ? &nomsb_text_rules() : &model,
                        .words_by_charset = true};

  const std::string attachment =
      "--B\nContent-Type: application/octet-stream\n\n" + payload + "--B--\n";
  const std::string multipart =
      "From fuzz Sun Dec 13 09:00:00 2026\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=B\n\n--B\n" + first + attachment;
  const std::string whole = run(multipart, options);
  if (whole.find(attachment) == std::string::npos) __builtin_trap();
  // Long lines that come in pieces change nothing.
  if (run_in_pieces(multipart, options, 1 + size % 61) != whole) __builtin_trap();

  // Under -7 without --utf8, each body line of an undeclared message comes
  // out in its place, as itself with some 8th bits set.
  std::string body;
  // Encoded words are decoded even under -7: '?' is left out.
  for (const char c : first)
    body.push_back(static_cast<unsigned char>(c) < 0x80 && c != '?' ? c : '.');
  const std::string head = "From fuzz Sun Dec 13 09:00:00 2026\nSubject: s\n\n";
  options.mode.forced = LINE_NOMSB;
  options.output = &ks;
  const std::string out = run(head + body, options);
  if (!out.starts_with(head) || seven_bit(std::string_view(out).substr(head.size())) != body)
    __builtin_trap();

  // Plain replies, read by the model (the default): the byte-pair rules
  // take words of capitals A to H ("ABCD") for stripped syllables.
  options.mode.forced = std::nullopt;
  options.output = (mode & 16U) != 0 ? static_cast<TextOutput*>(&utf8) : &ks;
  options.nomsb = &model;
  const std::string reply = head + english(rest);
  if (run(reply, options) != reply) __builtin_trap();
  options.nomsb = (mode & 32U) != 0 ? &nomsb_text_rules() : &model;

  // Idempotence holds for text: control bytes, and with them the shift
  // bytes of ISO-2022-KR (whose lines ksmend shifts wherever they stand),
  // are left out; 8-bit bytes become whole Hangul syllables (a line with
  // bytes that fit no charset is written as it is under --utf8, beside
  // what was converted, and read again as a whole); and '?' goes but in
  // whole encoded words of the message's own header (fragments of words
  // around a decoded one can make a new word of it).
  std::string text_only =
      "From fuzz Sun Dec 13 09:00:00 2026\nSubject: =?EUC-KR?B?x9Gx2w==?=\n =?utf-8?Q?=ED=95=9C?=\n";
  for (const char c : std::string_view(multipart).substr(multipart.find('\n') + 1)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      text_only.push_back(static_cast<char>(0xb0U + u % 0x19U));
      text_only.push_back(static_cast<char>(0xa1U + u % 0x5eU));
    } else {
      text_only.push_back((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f || c == '?' ? '.' : c);
    }
  }
  const std::string once = run(text_only, options);
  if (run(once, options) != once) __builtin_trap();
  return 0;
}
