#include <cstddef>

#include "classify/classify.h"
#include "common/byte_scan.h"
#include "common/char_class.h"

namespace ksmend {

namespace {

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

int pair_score(char c, char c2) {
  return static_cast<int>(is_numeric_context(c)) +
         static_cast<int>(is_numeric_context(c2));
}

bool has_high_byte(const char* s, std::size_t n) {
  Byte any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= static_cast<Byte>(s[i]);
  return (any & 0x80U) != 0;
}

// Whether a lead byte '0'..'H' stands before a byte 0x21..0x7e anywhere in
// s[from, n): without such a pair candidate no pair can count, and the
// answer is no. Most English lines end here, in one branch-free pass.
bool has_pair_candidate(const char* s, std::size_t from, std::size_t n) {
  Byte any = 0;
  for (std::size_t i = from; i + 1 < n; ++i) {
    const auto lead = static_cast<Byte>(s[i] - 0x30);
    const auto next = static_cast<Byte>(s[i + 1] - 0x21);
    any |= static_cast<Byte>(mask(lead <= 0x48 - 0x30) & mask(next <= 0x7e - 0x21));
  }
  return any != 0;
}

}  // namespace

bool looks_like_nomsb(std::string_view text) noexcept {
  const char* s = text.data();
  const std::size_t n = text.size();
  if (has_high_byte(s, n)) return false;

  std::size_t indent = 0;
  while (indent < n && is_blank(s[indent])) ++indent;
  if (!has_pair_candidate(s, indent + 2, n)) return false;

  NomsbScan scan;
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
      // Further ASCII bytes of the same stretch change nothing.
      if (!scan.skip)
        while (p < n && !is_blank(s[p]) && !is_ks_lead(s[p])) ++p;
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
    const int score = pair_score(c, c2);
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

}  // namespace ksmend
