#include "classify/line_policy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "charset/charset_names.h"
#include "classify/classify.h"
#include "common/byte_scan.h"
#include "common/char_class.h"
#include "decode/decode.h"
#include "vector/byte_tests.h"
#include "vector/kernels.h"

namespace ksmend {

namespace {

// A line that looks like Base64 and is at most this long, its line end
// included, is taken for Base64 only when it continues a Base64 block:
// "Hello" is Base64 by its bytes alone.
constexpr std::size_t short_base64_line = 49;
static_assert(line_start_judged_alone == short_base64_line + 1);

// The lengths of a Base64 encoder's full lines: MIME's 76, PEM's 64, and
// the 40 to 72 of older tools, always whole groups of four.
constexpr std::size_t shortest_full_line = 40;
constexpr std::size_t longest_full_line = 76;

// A run of five equal bytes other than blanks: a rule or a separator
// ("=====", ";;;;;"). Blanks line up columns (an option and what it does)
// and make no line a separator.
bool has_separator_run(std::string_view text) {
  if (!vec::kernels().has_run_of_five(bytes_of(text.data()), text.size())) return false;
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    run = i > 0 && text[i] == text[i - 1] ? run + 1 : 1;
    if (run >= 5 && text[i] != ' ' && text[i] != '\t') return true;
  }
  return false;
}

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

LineType line_mode_type(std::string_view text, const LineMode& mode, LineType previous,
                        StrippedDetector& detector) {
  // The detector's answer only matters with -a and nothing forced; it is
  // not asked otherwise.
  const bool use_detector = mode.auto_nomsb && !mode.forced;
  std::optional<LineType> decided = classify_line_by_signs(text);
  // Stripped text is full of "=?" and '?' (the syllables 0xBDBF, 0xBFxx):
  // a line that only looks like a header line, with no whole encoded word
  // in it, may be read as stripped text.
  if (decided == LINE_HEADER_WORDS && detector.traits().reads_lone_word_openers &&
      (use_detector || mode.forced == LINE_NOMSB) && !has_encoded_word(text))
    decided = std::nullopt;
  // A run of equal bytes made the line plain text; the model reads lines of
  // columns all the same (the rules keep the signs as they are).
  if (decided == LINE_PLAIN && use_detector && detector.traits().reads_every_line && !has_separator_run(text))
    decided = std::nullopt;
  LineType type = LINE_PLAIN;
  if (decided)
    type = *decided;
  else if (use_detector && detector.looks_stripped(text))
    type = LINE_NOMSB;
  const bool continuing = previous == LINE_BASE64;
  if (type == LINE_BASE64 && text.size() <= short_base64_line && !continuing) type = LINE_PLAIN;
  if (mode.forced && type != LINE_HEADER_WORDS) type = *mode.forced;
  return type;
}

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
// four, padding before the end).
std::optional<std::string> decode_base64_letters(std::span<const std::string_view> lines) {
  static constexpr std::uint8_t not_letter = 0xff;
  static constexpr std::array<std::uint8_t, 256> values = make_base64_values(not_letter);
  std::string decoded;
  std::uint32_t bits = 0;
  std::size_t count = 0;
  std::size_t padding = 0;
  for (const std::string_view line : lines) {
    for (const char ch : line) {
      if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
      if (ch == '=') {
        ++padding;
        continue;
      }
      const std::uint8_t v = values[static_cast<unsigned char>(ch)];
      if (v == not_letter || padding > 0) return std::nullopt;
      bits = bits << 6 | v;
      if (++count % 4 == 0) {
        decoded.push_back(static_cast<char>(bits >> 16 & 0xffU));
        decoded.push_back(static_cast<char>(bits >> 8 & 0xffU));
        decoded.push_back(static_cast<char>(bits & 0xffU));
        bits = 0;
      }
    }
  }
  if ((count + padding) % 4 != 0 || padding > 2) return std::nullopt;
  if (count % 4 == 2) decoded.push_back(static_cast<char>(bits >> 4 & 0xffU));
  if (count % 4 == 3) {
    decoded.push_back(static_cast<char>(bits >> 10 & 0xffU));
    decoded.push_back(static_cast<char>(bits >> 2 & 0xffU));
  }
  return decoded;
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

bool is_7bit_shifted_line(std::string_view text) {
  return !has_high_byte(text.data(), text.size());
}

bool may_be_stripped_line(std::string_view text) {
  return !is_blank_line(text) && !has_high_byte(text.data(), text.size());
}

bool counts_for_body(std::string_view text) {
  // Quote markers ("> >"), and a line of punctuation alone, are no text.
  return std::ranges::any_of(text, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
  });
}

namespace {

// Whether a line has the blanks of words: one in every 24 bytes at least.
bool has_word_blanks(std::string_view text) {
  const std::string_view t = without_line_end(text);
  const auto blanks = static_cast<std::size_t>(std::ranges::count(t, ' ') + std::ranges::count(t, '\t'));
  constexpr std::size_t word_bytes = 24;
  return blanks >= t.size() / word_bytes;
}

}  // namespace

bool shows_body_stripped(std::string_view text, bool rules_agree, StrippedDetector& detector) {
  if (!has_word_blanks(text) || has_separator_run(text)) return false;
  return rules_agree || detector.share_read_as_characters(text) >= least_share_read;
}

LineType judge_line(std::string_view text, const LineContext& c, StrippedDetector& detector) {
  if (is_blank_line(text)) return LINE_PLAIN;
  if (c.setting == LineSetting::line_mode) return line_mode_type(text, c.mode, c.previous_type, detector);
  if (c.setting == LineSetting::other_body) return LINE_PLAIN;
  // A part that declares ISO-2022-KR is shifted as it stands, whatever
  // its bytes (a line without a shift comes out as it came).
  if (c.iso2022kr && (!c.stretch_stripped || has_shift_byte(text))) return LINE_ISO2022KR;
  // Only shifts and encoded words count here, and both are signs of the
  // scan: the whole-line tests behind it decide nothing that matters.
  const std::optional<LineType> signs = classify_line_by_first_sign(text);
  if (signs == LINE_ISO2022KR && is_7bit_shifted_line(text)) return LINE_ISO2022KR;
  const bool field = c.setting == LineSetting::unstructured_field ||
                     c.setting == LineSetting::structured_field;
  if (signs == LINE_HEADER_WORDS && (field || c.setting == LineSetting::undeclared_body) &&
      has_encoded_word(text))
    return LINE_HEADER_WORDS;
  // Stripped text has no byte above 0x7F.
  if (has_high_byte(text.data(), text.size())) return LINE_PLAIN;
  switch (c.setting) {
    case LineSetting::unstructured_field:
      return detector.looks_stripped(text) ? LINE_NOMSB : LINE_PLAIN;
    case LineSetting::undeclared_body:
    case LineSetting::declared_body:
      if (c.stretch_stripped && (detector.traits().reads_every_line || detector.looks_stripped(text)))
        return LINE_NOMSB;
      return LINE_PLAIN;
    case LineSetting::other_body:
    case LineSetting::structured_field:
    case LineSetting::line_mode:
      break;
  }
  return LINE_PLAIN;
}

JudgedLines which_lines_judged(const LineContext& c) {
  switch (c.setting) {
    case LineSetting::line_mode:
    case LineSetting::unstructured_field:
    case LineSetting::structured_field:
      return JudgedLines::every;
    case LineSetting::other_body:
      return JudgedLines::none;
    case LineSetting::undeclared_body:
    case LineSetting::declared_body:
      break;
  }
  if (c.iso2022kr || c.stretch_stripped) return JudgedLines::every;
  // Encoded words count only in a body that declares nothing.
  return c.setting == LineSetting::undeclared_body ? JudgedLines::with_sign : JudgedLines::with_shift;
}

bool judged_alone_in_line_mode(std::string_view start) {
  start = start.substr(0, line_start_judged_alone);
  if (is_blank_line(start)) return false;
  if (start.size() > short_base64_line) return true;
  // A short line: may it be Base64?
  if (start[0] == ' ' || start[0] == '\t') return true;
  return !std::ranges::all_of(start, [](char c) { return vec::is_base64_line_byte(static_cast<Byte>(c)); });
}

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

}  // namespace ksmend
