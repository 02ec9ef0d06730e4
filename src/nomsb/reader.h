#ifndef KSMEND_NOMSB_READER_H
#define KSMEND_NOMSB_READER_H

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/byte_sink.h"
#include "nomsb/model.h"

namespace ksmend {

// Reads a line as stripped KSC-5601 would be read by a person: as the most
// probable sequence of tokens under the model, each an ASCII byte or a KS X
// 1001 character whose stripped form is two bytes 0x21..0x7e. The best
// reading is found exactly, by dynamic programming over the line with the
// last token as state (Viterbi): three states a position (a single byte, a
// gap that carries a character before it, a pair), so time is linear in
// the line's length. Bytes 0x80 and above, control bytes and line ends
// are never part of a character, and neither are identifiers and
// structured header lines (mark_identifiers).
class NomsbReader {
 public:
  explicit NomsbReader(const NomsbModel& model) : model_(model) {}

  // Finds the best reading of the line. The line must stay in place until
  // the reading is written.
  void read(std::string_view line);

  // False when the line cannot be stripped text, decided without reading
  // it: it has a byte 0x80 or above, or even the most any reading could
  // gain over plain ASCII is less than the margin. Most English lines end
  // here, at a fraction of the cost of a reading, and stripped lines pass
  // after their first few characters.
  [[nodiscard]] bool might_be_nomsb(std::string_view line) const;

  // How much cheaper the best reading is than plain ASCII, in the model's
  // cost units (0 when plain ASCII is best).
  [[nodiscard]] std::uint32_t gain() const {
    return static_cast<std::uint32_t>(std::min<std::int64_t>(ascii_cost_ - best_cost_, UINT32_MAX));
  }

  // Whether the line is taken for stripped text: no byte 0x80 or above, and
  // a gain of at least the model's margin, which is set on lines of 40
  // bytes and more; a shorter text (a Subject, a display name) needs a
  // share of it by its length, but never less than a half.
  [[nodiscard]] bool looks_nomsb() const {
    return !has_high_byte_ && gain() >= margin_for(line_.size());
  }
  // The gain of the line read last in its margins: 1 or more where it is
  // taken for stripped text by itself.
  [[nodiscard]] double gain_in_margins() const {
    return static_cast<double>(gain()) / std::max<double>(margin_for(line_.size()), 1);
  }
  [[nodiscard]] std::uint32_t margin_for(std::size_t length) const {
    constexpr std::size_t tuned = 40;
    if (length >= tuned) return model_.margin();
    return static_cast<std::uint32_t>(model_.margin() * std::max<std::size_t>(length, tuned / 2) / tuned);
  }

  // Writes the line read last with the 8th bit set on both bytes of every
  // character of its best reading; as many bytes as it has.
  void write_restored(ByteSink& out) const;

 private:
  // Bounds of the gain: where a loose one, one table load a byte, reaches
  // the margin (n when it does not); whether a tighter one, a few table
  // loads and a hash look-up a place, does.
  std::size_t loose_bound_reached_at(const unsigned char* s, std::size_t n, std::uint32_t margin) const;
  bool exact_bound_reaches(const unsigned char* s, std::size_t n, std::uint32_t margin) const;
  // The Viterbi pass over the line, with or without identifiers marked.
  template <bool Kept>
  void find_best(const unsigned char* s, std::size_t n);
  // The pass's end: the cheapest of the states at the line's end.
  void end_in_best_state(std::int64_t single_cost, std::int64_t gap_cost, std::int64_t pair_cost);
  // Whether a reading may hold a character that ends at s[k], k >= 1: its
  // bytes spell one, and it does not split an ASCII word (or a character
  // may end right before it).
  bool may_end_character(const unsigned char* s, std::size_t k) const {
    if (model_.pair_id(s[k - 1], s[k]) == 0) return false;
    return k < 2 || !NomsbModel::splits_word(s[k - 2], s[k - 1], s[k]) ||
           (k >= 3 && model_.pair_id(s[k - 3], s[k - 2]) != 0);
  }
  // Whether the byte before i may be a gap that follows a character, or a
  // blank after such a gap: what makes the next token cost more or less.
  bool may_follow_character_gap(const unsigned char* s, std::size_t i) const {
    for (std::size_t j = i - 1;; --j) {  // a gap that carries what came before it
      if (!NomsbModel::is_gap(s[j])) return false;
      if (j >= 2 && may_end_character(s, j - 1)) return true;
      if (!NomsbModel::is_blank(s[j]) || j == 0) return false;
    }
  }

  const NomsbModel& model_;
  std::string_view line_;
  bool has_high_byte_ = false;
  std::int64_t ascii_cost_ = 0;
  std::int64_t best_cost_ = 0;
  unsigned end_state_ = 0;  // the best reading's last state
  // Per position, where the best way to each state there came from: bits
  // 0-1 for a single byte, 2-3 for a gap that carries a character before
  // it, 4-5 for a pair. A type of their own, not a char type: a store into
  // them cannot change what the pass has loaded of the model, which then
  // need not be loaded again.
  enum class BackPointers : std::uint8_t {};
  std::vector<BackPointers> from_;
  // Bytes of the line that are identifiers, never part of a character.
  std::vector<std::uint8_t> keep_;
};

}  // namespace ksmend

#endif
