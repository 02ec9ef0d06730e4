/*
 * Judges the type of one line a byte at a time. classify_by_rescanning answers inside its loop
 * when one sequence settles the type, and otherwise weighs its tallies after the loop, where the
 * earlier test wins. A line that none of these settle goes to looks_like_nomsb_plain, which feeds
 * blanks, ASCII units and candidate pairs to a nomsb::Walk and lets its verdicts decide.
 */
#ifndef KSMEND_TESTS_REFERENCE_CLASSIFY_REFERENCE_H
#define KSMEND_TESTS_REFERENCE_CLASSIFY_REFERENCE_H

#include <cstddef>
#include <string_view>

#include "classify/classify.h"
#include "classify/nomsb_walk.h"
#include "common/byte_scan.h"
#include "common/char_class.h"

namespace ksmend::reference {

// The detector walked byte by byte, as first written; the oracle for the
// faster one, which skips stretches of ASCII and lines without candidates.
inline bool looks_like_nomsb_plain(std::string_view text) {
  const char* s = text.data();
  const std::size_t n = text.size();
  if (has_high_byte(s, n)) return false;

  std::size_t indent = 0;
  while (indent < n && is_blank(s[indent])) ++indent;

  nomsb::Walk walk;
  // The two bytes after the indentation are not walked; a line with nothing beyond them goes
  // straight to final_answer.
  const std::size_t start = indent + 2;
  for (std::size_t p = start; p < n;) {
    if (walk.pairs_inside_ascii) return false;
    const char c = s[p];
    if (is_blank(c)) {
      if (walk.blank(p == start) == nomsb::Walk::Verdict::not_nomsb) return false;
      ++p;
      continue;
    }
    if (!is_ks_lead(c)) {
      walk.ascii_unit();
      ++p;
      continue;
    }
    if (p + 1 == n) break;
    const char c2 = s[p + 1];
    // Only the lead is consumed, so the next turn of the loop hands the blank to walk.blank.
    if (is_blank(c2)) {
      ++p;
      continue;
    }
    const auto u2 = static_cast<unsigned char>(c2);
    if (u2 < 0x20 || u2 == 0x7f) {
      walk.ascii_unit();
      p += 2;
      continue;
    }
    if (walk.candidate(c, c2, p + 2 < n && is_blank(s[p + 2])) == nomsb::Walk::Verdict::nomsb)
      return true;
    p += 2;
  }
  return walk.final_answer();
}

// The classifier written out plainly, with the encoded-word count as a
// rescan from every position: the straightforward form whose answers the
// one-pass count must reproduce.
inline LineType classify_by_rescanning(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t indent = 0;
  while (indent < n && is_blank(text[indent])) ++indent;
  std::size_t equals_count = 0, total = 0, base64_count = 0, run_length = 0;
  bool saw_3D = false, has_run = false;
  for (std::size_t p = indent; p < n; ++p) {
    const char c = text[p];
    if (is_control_char(c)) return LINE_CONTROL;
    if (p + 3 < n && text.substr(p, 4) == "\x1b$)C") return LINE_ISO2022KR;
    if (c == '\x0e' || c == '\x0f') return LINE_ISO2022KR;
    if (c == '=') ++equals_count;
    if (c == '=' && p + 5 < n) {
      if (!saw_3D) saw_3D = text[p + 1] == '3' && text[p + 2] == 'D';
      if (is_hex_digit(text[p + 1]) && is_hex_digit(text[p + 2]) && text[p + 3] == '=' &&
          is_hex_digit(text[p + 4]) && is_hex_digit(text[p + 5]))
        return LINE_QP;
    }
    if (c == '=' && p + 1 < n && text[p + 1] == '?') total = 1;
    // total carries over between positions, so one '?' can count more than once: in "=?a?"
    // position 0 sets total to 1 and finds a '?', making 2, and position 1 finds the same one,
    // making 3 and a header line.
    if (total != 0) {
      for (std::size_t k = p + 2; k < n; ++k) {
        if (text[k] == '?') ++total;
        if (total > 2) return LINE_HEADER_WORDS;
      }
    }
    if (is_base64_char(c)) ++base64_count;
    if (p > indent && !has_run && text[p - 1] == c) {
      // Counts equal neighbours, so the fourth marks five equal bytes, as in "aaaaa"; has_run then
      // stays set.
      if (++run_length > 3) has_run = true;
    } else {
      run_length = 0;
    }
  }
  // An empty text ends here as LINE_BASE64, since both counts are 0.
  if (indent == 0 && base64_count == n && !has_run) return LINE_BASE64;
  if (saw_3D || (n >= 2 && text[n - 2] == '=' && equals_count == 1)) return LINE_QP;
  // Catches an escape just before the last byte, as in "=41\n", which the loop's p + 5 < n leaves
  // out.
  if (n >= 4 && text[n - 4] == '=' && is_hex_digit(text[n - 3]) && is_hex_digit(text[n - 2]))
    return LINE_QP;
  if (has_run) return LINE_PLAIN;
  return looks_like_nomsb_plain(text) ? LINE_NOMSB : LINE_PLAIN;
}

}  // namespace ksmend::reference

#endif
