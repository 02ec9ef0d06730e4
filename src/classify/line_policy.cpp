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

LineType line_mode_type(std::string_view text, const LineMode& mode, LineType previous,
                        NomsbDetector& detector) {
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
  else if (use_detector && detector.looks_nomsb(text))
    type = LINE_NOMSB;
  const bool continuing = previous == LINE_BASE64;
  if (type == LINE_BASE64 && text.size() <= short_base64_line && !continuing) type = LINE_PLAIN;
  if (mode.forced && type != LINE_HEADER_WORDS) type = *mode.forced;
  return type;
}

}  // namespace

bool is_7bit_shifted_line(std::string_view text) {
  return !has_high_byte(text.data(), text.size());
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
  constexpr std::size_t word_bytes = 24;
  const std::size_t wanted = t.size() / word_bytes;
  // Text has its blanks early: the count stops once it has enough.
  std::size_t blanks = 0;
  for (std::size_t i = 0; i < t.size() && blanks < wanted; ++i)
    blanks += static_cast<std::size_t>(t[i] == ' ' || t[i] == '\t');
  return blanks >= wanted;
}

}  // namespace

bool shows_body_nomsb(std::string_view text, bool rules_agree, NomsbDetector& detector) {
  if (!has_word_blanks(text) || has_separator_run(text)) return false;
  return rules_agree || detector.share_read_as_characters(text) >= least_share_read;
}

namespace {

// judge_line under --mime, for a line that is not blank.
// Kept apart, so that the line modes' door stays short.
[[gnu::noinline]] LineType mime_type(std::string_view text, const LineContext& c, NomsbDetector& detector) {
  if (c.setting == LineSetting::other_body) return LINE_PLAIN;
  // A part that declares ISO-2022-KR is shifted as it stands, whatever
  // its bytes (a line without a shift comes out as it came).
  if (c.iso2022kr && (!c.stretch_nomsb || has_shift_byte(text))) return LINE_ISO2022KR;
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
      return detector.looks_nomsb(text) ? LINE_NOMSB : LINE_PLAIN;
    case LineSetting::undeclared_body:
    case LineSetting::declared_body:
      if (c.stretch_nomsb && (detector.traits().reads_every_line || detector.looks_nomsb(text)))
        return LINE_NOMSB;
      return LINE_PLAIN;
    case LineSetting::other_body:
    case LineSetting::structured_field:
    case LineSetting::line_mode:
      break;
  }
  return LINE_PLAIN;
}

}  // namespace

LineType judge_line(std::string_view text, const LineContext& c, NomsbDetector& detector) {
  // Most lines start with text: only one that starts blank may be blank.
  if ((text.empty() || is_blank_or_line_end(text.front())) && is_blank_line(text)) return LINE_PLAIN;
  return c.setting == LineSetting::line_mode ? line_mode_type(text, c.mode, c.previous_type, detector)
                                             : mime_type(text, c, detector);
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
  if (c.iso2022kr || c.stretch_nomsb) return JudgedLines::every;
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

}  // namespace ksmend
