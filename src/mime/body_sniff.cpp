#include "mime/body_sniff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "charset/charset_names.h"
#include "charset/utf8.h"
#include "classify/classify.h"
#include "common/byte_scan.h"
#include "common/byte_sink.h"
#include "common/char_class.h"
#include "line_loop/line_pieces.h"
#include "mime/body_decode.h"

namespace ksmend {

namespace {

// The lengths of a Base64 encoder's full lines: MIME's 76, PEM's 64, and
// the 40 to 72 of older tools, always whole groups of four.
constexpr std::size_t shortest_full_line = 40;
constexpr std::size_t longest_full_line = 76;

// Whether a code point is a letter or mark of the scripts mail is written
// in: Latin, Greek, Cyrillic, punctuation, CJK, Hangul and its jamo.
bool is_text_code_point(char32_t c) {
  return (c >= 0xa0 && c <= 0x24f) || (c >= 0x370 && c <= 0x4ff) || (c >= 0x2000 && c <= 0x206f) ||
         (c >= 0x3000 && c <= 0x303f) || (c >= 0x3130 && c <= 0x318f) ||
         (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xac00 && c <= 0xd7a3) ||
         (c >= 0xff00 && c <= 0xffef);
}

// Whether valid UTF-8 holds only such code points beyond ASCII.
bool utf8_reads_as_text(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    char32_t code = c & (n == 2 ? 0x1fU : n == 3 ? 0x0fU : 0x07U);
    for (std::size_t k = 1; k < n; ++k)
      code = code << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3fU);
    if (!is_text_code_point(code)) return false;
    i += n;
  }
  return true;
}

// Whether decoded bytes read as text: words (a blank or a line end every
// 40 bytes at least), no control byte but blanks and line ends, and every
// byte above 0x7F part of letters of UTF-8 or of KS X 1001 Hangul.
bool reads_as_text(std::string_view bytes) {
  const bool controls = std::ranges::any_of(bytes, [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f;
  });
  const auto blanks = static_cast<std::size_t>(
      std::ranges::count_if(bytes, [](char c) { return c == ' ' || c == '\n'; }));
  if (controls || blanks == 0 || blanks < bytes.size() / 40) return false;
  switch (charset_of_bytes(bytes).kind) {
    case Charset::none:
      return true;
    case Charset::utf8:
      return utf8_reads_as_text(bytes);
    case Charset::cp949:
      return reads_as_euc_kr_hangul(bytes, 1);
    default:
      return false;
  }
}

// Whether Base64 letters look like encoded data rather than a word: both
// cases of letters, as any line of encoded bytes has.
bool has_both_cases(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return c >= 'a' && c <= 'z'; }) &&
         std::ranges::any_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The letters of Base64 lines decoded as one text, or nullopt when they
// are no whole Base64 text (a count of letters that is not a multiple of
// four, padding before the end). The lines hold the alphabet, '=' and
// line ends alone.
std::optional<std::string> decode_base64_letters(std::span<const std::string_view> lines) {
  std::size_t count = 0;
  std::size_t padding = 0;
  for (const std::string_view line : lines) {
    for (const char ch : line) {
      if (is_blank_or_line_end(ch)) continue;
      if (ch == '=') {
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;
      ++count;
    }
  }
  if ((count + padding) % 4 != 0 || padding > 2) return std::nullopt;
  ByteSink decoded;
  Base64BodyDecoder base64;
  for (const std::string_view line : lines) base64.add(line, decoded);
  base64.finish(decoded);
  return std::string(decoded.view());
}

bool is_base64_text_line(std::string_view line) {
  return std::ranges::all_of(without_line_end(line), [](char c) { return is_base64_char(c) || c == '='; });
}

bool has_encoder_escape(std::string_view line) {
  for (std::size_t p = line.find('='); p != std::string_view::npos && p + 2 < line.size();
       p = line.find('=', p + 1)) {
    const char x = line[p + 1];
    const char y = line[p + 2];
    if (!is_upper_hex_digit(x) || !is_upper_hex_digit(y)) continue;
    // What an encoder must escape: 8-bit bytes, '=' itself, trailing blanks.
    if (x >= '8' || (x == '3' && y == 'D') || (x == '2' && y == '0') || (x == '0' && y == '9'))
      return true;
  }
  return false;
}

}  // namespace

BodyEncoding undeclared_body_encoding(std::span<const std::string_view> lines) {
  std::size_t non_blank = 0;
  std::size_t qp = 0;
  bool escapes = false;
  bool base64 = true;
  for (const std::string_view l : lines) {
    if (is_blank_line(l)) continue;
    ++non_blank;
    qp += static_cast<std::size_t>(classify_line_by_signs(l) == LINE_QP);
    escapes = escapes || has_encoder_escape(l);
    base64 = base64 && is_base64_text_line(l);
  }
  if (non_blank == 0) return BodyEncoding::none;
  if (2 * qp > non_blank && escapes) return BodyEncoding::quoted_printable;
  if (!base64) return BodyEncoding::none;

  // A block of full lines of one length: every line but the last as long
  // as the first, the last no longer.
  std::size_t full = 0;
  std::size_t length = 0;
  bool block = true;
  std::size_t seen = 0;
  for (const std::string_view l : lines) {
    if (is_blank_line(l)) continue;
    const std::string_view letters = without_line_end(l);
    const std::size_t n = letters.size();
    if (seen++ == 0) length = n;
    if (n == length && !has_both_cases(letters)) block = false;
    if (n == length)
      ++full;
    else if (seen != non_blank || n > length)
      block = false;
  }
  if (block && full >= 2 && length % 4 == 0 && length >= shortest_full_line &&
      length <= longest_full_line)
    return BodyEncoding::base64;
  const std::optional<std::string> decoded = decode_base64_letters(lines);
  if (decoded && decoded->size() >= least_decoded_text && reads_as_text(*decoded))
    return BodyEncoding::base64;
  return BodyEncoding::none;
}

void decoded_sample(std::span<const std::string_view> lines, TransferEncoding e, DecodedStart& start,
                    std::size_t most_lines) {
  ByteSink out;
  start.lines.clear();
  // Lines are decoded until the output holds `most_lines` line ends.
  const bool capped = most_lines != std::numeric_limits<std::size_t>::max();
  std::size_t line_ends = 0;
  const auto enough = [&out, &line_ends, most_lines, capped](std::size_t from) {
    if (!capped) return false;
    const std::string_view added = out.view().substr(from);
    for (const char* p = added.data(), *end = p + added.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
         ++p)
      ++line_ends;
    return line_ends >= most_lines;
  };
  // The lines before the first that may be only the window of a longer
  // one come to the body as they are here: they are its start, kept with
  // the decoders as they stand after them.
  const auto whole = static_cast<std::size_t>(
      std::ranges::find_if(lines, [](std::string_view l) { return l.size() >= line_window; }) - lines.begin());
  start.lines.reserve(whole);
  QpBodyDecoder qp;
  Base64BodyDecoder base64;
  const auto keep_decoders = [&] {
    start.qp = qp;
    start.base64 = base64;
  };
  std::size_t k = 0;
  while (k < lines.size()) {
    if (k == whole) keep_decoders();
    const std::size_t from = out.view().size();
    bool soft_break = false;
    if (e == TransferEncoding::quoted_printable)
      soft_break = qp.add(lines[k], out);
    else
      base64.add(lines[k], out);
    if (k < whole) start.lines.push_back({out.view().size(), soft_break});
    ++k;
    if (enough(from)) break;
  }
  if (k <= whole) keep_decoders();  // not kept yet: every line decoded is of the start
  // The last line with its end, as it reads once written.
  if (e == TransferEncoding::quoted_printable)
    qp.finish(/*at_boundary=*/false, out);
  else
    base64.finish(out);
  start.bytes.assign(out.view());
}

std::string_view without_cut_character(std::string_view sample) {
  // As UTF-8: a lead byte that announces more bytes than follow it.
  std::size_t utf8_end = sample.size();
  for (std::size_t back = 1; back <= 3 && back <= sample.size(); ++back) {
    const auto c = static_cast<unsigned char>(sample[sample.size() - back]);
    if ((c & 0xc0U) == 0x80) continue;
    const std::size_t wanted = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    if (wanted > back) utf8_end = sample.size() - back;
    break;
  }
  if (is_valid_utf8(sample.substr(0, utf8_end))) return sample.substr(0, utf8_end);
  // As CP949: a lead byte left without its trail. A byte from 0x80 up
  // leads a pair and takes the next byte, whatever it is, so a byte below
  // 0x80 ends a character (its own or a pair's): from the last one, the
  // bytes are pairs, and an odd run of them ends in a lead.
  std::size_t high_run = 0;
  while (high_run < sample.size() && static_cast<unsigned char>(sample[sample.size() - 1 - high_run]) >= 0x80)
    ++high_run;
  return high_run % 2 != 0 ? sample.substr(0, sample.size() - 1) : sample;
}

std::string_view first_decoded_lines(std::string_view text, std::size_t count, bool whole) {
  std::size_t end = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t line_feed = text.find('\n', end);
    if (line_feed == std::string_view::npos) return whole ? text : without_cut_character(text);
    end = line_feed + 1;
  }
  return text.substr(0, end);
}

bool may_decode_to_high_byte(std::string_view line) {
  if (has_high_byte(line.data(), line.size())) return true;
  for (std::size_t k = line.find('='); k != std::string_view::npos && k + 1 < line.size();
       k = line.find('=', k + 1)) {
    const auto c = static_cast<unsigned char>(line[k + 1] | 0x20);  // a letter in lower case
    if ((c >= '8' && c <= '9') || (c >= 'a' && c <= 'f')) return true;
  }
  return false;
}

}  // namespace ksmend
