#ifndef KSMEND_CLASSIFY_NOMSB_WALK_H
#define KSMEND_CLASSIFY_NOMSB_WALK_H

#include <cstddef>

#include "common/char_class.h"

// The state of the NoMSB detector's walk over a line, and what each kind of
// unit does to it. The detector and its byte-by-byte test oracle both walk
// with these; they differ only in how they move along the line.
//
// A "pair" is a lead byte '0'..'H' followed by a printable byte: a Hangul
// syllable that lost its 8th bits. An "ASCII unit" is anything else that is
// not a blank.
namespace ksmend::nomsb {

// How many of the two bytes are numeric-context: 2 makes the candidate a
// number or a time ("12", ":3"), not a syllable.
constexpr int pair_score(char c, char c2) {
  return static_cast<int>(is_numeric_context(c)) + static_cast<int>(is_numeric_context(c2));
}

struct Walk {
  enum class Verdict { undecided, nomsb, not_nomsb };

  bool last_unit_ascii = false;    // the unit examined last was ASCII
  bool pairs_follow_ascii = false;  // the current stretch of pairs began after ASCII
  // A stretch of pairs was closed by ASCII on both sides, as in an English
  // word with noise inside ("aGQ1[b"). The stretch may span words: the two
  // flags above survive blanks. The line is rejected at the next unit.
  bool pairs_inside_ascii = false;
  int word_pairs = 0;
  std::size_t total_pairs = 0;
  // A counted pair stands after the last word that held exactly one pair:
  // a lone pair is too weak a sign, since two printable bytes behind a byte
  // '0'..'H' are common in English ("He", "As", "4U").
  bool counted_pair_stands = false;
  int last_candidate_score = 0;

  void ascii_unit() {
    if (!last_unit_ascii && pairs_follow_ascii) pairs_inside_ascii = true;
    pairs_follow_ascii = false;
    last_unit_ascii = true;
  }

  // A blank at position p; `first` when p is the first position examined.
  Verdict blank(bool first) {
    // A word with neither pairs nor ASCII: two blanks in a row, or a lead
    // byte alone before a blank, after stripped text.
    if (!first && word_pairs == 0 && !last_unit_ascii) return Verdict::not_nomsb;
    if (word_pairs == 1) counted_pair_stands = false;
    word_pairs = 0;
    return Verdict::undecided;
  }

  // A pair candidate (c, c2); `blank_behind` when a blank follows c2.
  Verdict candidate(char c, char c2, bool blank_behind) {
    pairs_follow_ascii = pairs_follow_ascii || last_unit_ascii;
    last_unit_ascii = false;
    const int score = pair_score(c, c2);
    if (score == 2 && !blank_behind) {
      ascii_unit();  // digits and the like: a number, not a syllable
    } else {
      // A number right before a syllable was one too.
      if (score != 2 && last_candidate_score == 2) count_pair();
      count_pair();
      counted_pair_stands = true;
    }
    last_candidate_score = score;
    return word_pairs >= 3 ? Verdict::nomsb : Verdict::undecided;
  }

  // Whether blanks and ASCII units change nothing now: an ASCII unit came
  // last, and no pair since the last blank.
  [[nodiscard]] bool is_quiet() const {
    return last_unit_ascii && word_pairs == 0 && !pairs_inside_ascii;
  }

  // The answer once the line is walked to its end.
  [[nodiscard]] bool final_answer() const { return total_pairs != 1 && counted_pair_stands; }

 private:
  void count_pair() {
    ++word_pairs;
    ++total_pairs;
  }
};

}  // namespace ksmend::nomsb

#endif
