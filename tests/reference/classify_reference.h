#ifndef KSMEND_TESTS_REFERENCE_CLASSIFY_REFERENCE_H
#define KSMEND_TESTS_REFERENCE_CLASSIFY_REFERENCE_H

#include <cstddef>
#include <string_view>

#include "classify/classify.h"
#include "common/char_class.h"

namespace ksmend::reference {

namespace plain_nomsb {

// Scan state of one call. A "pair" is a lead byte '0'..'H' followed by a
// printable byte: a Hangul syllable that lost its 8th bits. An "ASCII unit"
// is anything else that is not a blank.
struct NomsbScan {
  bool after_ascii = false;       // the last unit examined was ASCII
  bool pair_after_ascii = false;  // the current run of pairs followed ASCII
  bool skip = false;              // pairs were seen enclosed by ASCII units

  // Pairs inside an otherwise ASCII word ("aGQ1[b") mean English text, not
  // stripped Hangul. The run may span words: the flags survive blanks.
  void ascii_unit() {
    if (!after_ascii && pair_after_ascii) skip = true;
    pair_after_ascii = false;
    after_ascii = true;
  }
};

inline int pair_score(char c, char c2) {
  return static_cast<int>(is_numeric_context(c)) +
         static_cast<int>(is_numeric_context(c2));
}

inline bool has_high_byte(const char* s, std::size_t n) {
  unsigned char any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(s[i]);
  return (any & 0x80U) != 0;
}

}  // namespace plain_nomsb

// The detector walked byte by byte, as first written; the oracle for the
// faster one.
inline bool looks_like_nomsb_plain(std::string_view text) {
  const char* s = text.data();
  const std::size_t n = text.size();
  if (plain_nomsb::has_high_byte(s, n)) return false;

  std::size_t indent = 0;
  while (indent < n && is_blank(s[indent])) ++indent;

  plain_nomsb::NomsbScan scan;
  int word_pairs = 0;
  std::size_t total_pairs = 0;
  bool result = false;
  int prev_score = 0;

  // The first two bytes after the indent are never examined.
  std::size_t p = indent + 2;
  while (p < n) {
    if (scan.skip) return false;
    const char c = s[p];
    if (is_blank(c)) {
      if (p != indent + 2 && word_pairs == 0 && !scan.after_ascii) return false;
      if (word_pairs == 1) result = false;
      word_pairs = 0;
      ++p;
      continue;
    }
    if (!is_ks_lead(c)) {
      scan.ascii_unit();
      ++p;
      continue;
    }
    if (p + 1 == n) break;
    const char c2 = s[p + 1];
    if (is_blank(c2)) {
      ++p;  // a lead byte before a blank adds nothing
      continue;
    }
    const auto u2 = static_cast<unsigned char>(c2);
    if (u2 < 0x20 || u2 == 0x7f) {
      scan.ascii_unit();
      p += 2;
      continue;
    }
    scan.pair_after_ascii = scan.pair_after_ascii || scan.after_ascii;
    scan.after_ascii = false;
    const int score = plain_nomsb::pair_score(c, c2);
    if (score == 2 && (p + 2 >= n || !is_blank(s[p + 2]))) {
      scan.ascii_unit();  // digits and the like: a number, not a syllable
    } else {
      // A number right before a syllable was one too.
      if (score != 2 && prev_score == 2) {
        ++word_pairs;
        ++total_pairs;
      }
      ++word_pairs;
      ++total_pairs;
      result = true;
    }
    prev_score = score;
    if (word_pairs >= 3) return true;
    p += 2;
  }
  if (total_pairs == 1) return false;
  return result;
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
    if (total != 0) {
      for (std::size_t k = p + 2; k < n; ++k) {
        if (text[k] == '?') ++total;
        if (total > 2) return LINE_HEADER_WORDS;
      }
    }
    if (is_base64_char(c)) ++base64_count;
    if (p > indent && !has_run && text[p - 1] == c) {
      if (++run_length > 3) has_run = true;
    } else {
      run_length = 0;
    }
  }
  if (indent == 0 && base64_count == n && !has_run) return LINE_BASE64;
  if (saw_3D || (n >= 2 && text[n - 2] == '=' && equals_count == 1)) return LINE_QP;
  if (n >= 4 && text[n - 4] == '=' && is_hex_digit(text[n - 3]) && is_hex_digit(text[n - 2]))
    return LINE_QP;
  if (has_run) return LINE_PLAIN;
  return looks_like_nomsb_plain(text) ? LINE_NOMSB : LINE_PLAIN;
}

}  // namespace ksmend::reference

#endif
