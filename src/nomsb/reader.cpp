#include "nomsb/reader.h"

#include "nomsb/identifiers.h"

#include "common/byte_scan.h"
#include "vector/kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ksmend {

namespace {

// Costs may fall by a gap's cost on the way, so they are signed; far
// from overflowing whatever is added to an unreachable one.
constexpr std::int64_t unreachable = std::numeric_limits<std::int64_t>::max() / 4;

// Kinds of bytes, as the reading's rules ask for them.
constexpr unsigned letter_byte = 1;  // an ASCII letter
constexpr unsigned gap_byte = 2;     // neither a letter nor a digit, below 0x80
constexpr unsigned blank_byte = 4;   // a blank, a gap that carries what came before it
constexpr unsigned hanja_lead = 8;   // a letter whose pairs are no syllables
constexpr unsigned capital = 16;     // a capital letter
constexpr std::array<std::uint8_t, 256> byte_kinds = [] {
  std::array<std::uint8_t, 256> kinds{};
  for (unsigned c = 0; c < 256; ++c) {
    if (NomsbModel::is_letter(static_cast<unsigned char>(c)) && c < 0x80) kinds[c] |= letter_byte;
    if (NomsbModel::is_gap(c)) kinds[c] |= gap_byte;
    if (NomsbModel::is_blank(c)) kinds[c] |= blank_byte;
    if (NomsbModel::is_letter(static_cast<unsigned char>(c)) && c < 0x80 && !(c >= 'A' && c <= 'H'))
      kinds[c] |= hanja_lead;
    if (NomsbModel::is_capital(static_cast<unsigned char>(c))) kinds[c] |= capital;
  }
  return kinds;
}();

// Where the best way to a state came from, two bits a state a position.
constexpr unsigned came_from_single = 0;
constexpr unsigned came_from_gap = 1;
constexpr unsigned came_from_pair = 2;

// The first byte of a stripped Hangul syllable (0xB0..0xC8 less the 8th
// bit).
constexpr bool is_hangul_lead(unsigned char c) { return c >= '0' && c <= 'H'; }

// Whether a character may stand at i, i + 1 among identifiers: neither
// byte is kept, or both may be a syllable glued to one.
bool may_start_character(const std::uint8_t* keep, const unsigned char* s, std::size_t i) {
  const unsigned both = keep[i] | keep[i + 1];
  return both == keep_none || (both == keep_unless_glued && is_hangul_lead(s[i]));
}

// The least a character `id` may cost after the byte `prev` as a single
// token, `cost`: less after a gap that may follow a character.
std::uint32_t cheaper_after_gap(const NomsbModel& model, unsigned prev, unsigned id, std::uint32_t cost) {
  if (!NomsbModel::is_gap(prev)) return cost;
  const int change = model.after_gap_after_character(id);
  return change >= 0 ? cost : static_cast<std::uint32_t>(std::max(0, static_cast<int>(cost) + change));
}

}  // namespace

bool NomsbReader::might_be_nomsb(std::string_view line) const {
  const auto* s = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  if (n < 2 || has_high_byte(line.data(), n)) return false;
  const std::uint32_t margin = margin_for(n);
  // The loose bound first; where it reaches the margin only in the line's
  // second half (English with a few places a Hanja might stand), the
  // exact one too. Stripped text reaches it early and is read at once.
  const std::size_t at = loose_bound_reached_at(s, n, margin);
  return at < n && (2 * at < n || exact_bound_reaches(s, n, margin));
}

std::size_t NomsbReader::loose_bound_reached_at(const unsigned char* s, std::size_t n, std::uint32_t margin) const {
  // gain = sum, over the characters of the best reading, of what the
  // character's two bytes cost as ASCII, less what the character costs,
  // plus (when a single byte follows it) what that byte costs as ASCII
  // less what it costs after the character. Each term is bounded from
  // above at every place a character could stand: the character after
  // the byte before it, or at the least it costs after any character; the
  // byte after it at the least it costs after any character. The positive
  // bounds add up to a bound of the gain. (The bound counts pairs over
  // identifiers too, which the reading does not take: it stays a bound.)
  //
  // A first look at every place takes one table load a byte; only where
  // the bytes as ASCII cost more than the least any character there costs
  // is the character's own cost looked up. Most English lines end here.
  constexpr std::uint32_t field = vec::first_look_field;
  // The table's entry for the place i, as the kernel reads it.
  const auto entry = [&](std::size_t i) { return i + 1 < n ? model_.first_look(s[i], s[i + 1]) : 0; };
  const auto entry_before = [&](std::size_t i) {
    return i == 0 ? model_.first_look(NomsbModel::line_start, s[0]) : entry(i - 1);
  };
  std::uint32_t bound = 0;
  // A place that passes: the characters that could stand there, each after
  // the byte before or the least after any character.
  const auto look = [&](std::size_t i) {
    // Inside an ASCII word a Hanja follows only a character: most places
    // in English words end here.
    const bool splits = i > 0 && NomsbModel::splits_word(s[i - 1], s[i], s[i + 1]);
    if (splits && !(i >= 2 && may_end_character(s, i - 1))) return false;
    const std::uint32_t most = (entry_before(i) & field) + (entry(i) & field) + (entry(i + 1) >> 10 & field);
    const unsigned id = model_.pair_id(s[i], s[i + 1]);
    const unsigned prev = i == 0 ? NomsbModel::line_start : s[i - 1];
    std::uint32_t cost = splits ? model_.least_after_character(id) : model_.after_single(prev, id);
    if (i > 0 && NomsbModel::is_gap(prev) && may_follow_character_gap(s, i))
      cost = cheaper_after_gap(model_, prev, id, cost);
    const bool after_character = i >= 2 && model_.pair_id(s[i - 2], s[i - 1]) != 0;
    if (after_character) cost = std::min<std::uint32_t>(cost, model_.least_after_character(id));
    if (most > cost) bound += most - cost;
    return bound >= margin;
  };
  for (std::size_t start = 0; start + 1 < n; start += 64) {
    std::uint64_t places =
        vec::kernels().first_look_block(s, n, start, model_.first_look_table(), entry_before(start));
    while (places != 0) {
      const std::size_t i = start + static_cast<std::size_t>(__builtin_ctzll(places));
      places &= places - 1;
      if (look(i)) return i;
    }
  }
  return n;
}

bool NomsbReader::exact_bound_reaches(const unsigned char* s, std::size_t n, std::uint32_t margin) const {
  // The same sum, each term bounded as tightly as the bytes around the
  // place allow: the character after the byte before it or after the
  // character before it, the byte after it after the character.
  const auto pair_at = [&](std::size_t i) -> unsigned {
    return i + 1 < n ? model_.pair_id(s[i], s[i + 1]) : 0;
  };
  const auto single_before = [&](std::size_t i) {
    return i == 0 ? NomsbModel::line_start : NomsbModel::single_id(s[i - 1]);
  };
  const auto ascii_at = [&](std::size_t i) {
    return model_.cost(single_before(i), NomsbModel::single_id(s[i]));
  };
  std::uint32_t bound = 0;
  // Where characters could stand, 64 positions at a time and without a
  // branch per byte; the bounds are worked out only there.
  constexpr std::size_t block = 64;
  for (std::size_t b = 0; b + 1 < n; b += block) {
    const std::size_t length = std::min(block, n - 1 - b);
    std::uint64_t candidates = 0;
    for (std::size_t k = 0; k < length; ++k)
      candidates |= static_cast<std::uint64_t>(model_.pair_id(s[b + k], s[b + k + 1]) != 0) << k;
    while (candidates != 0) {
      const std::size_t i = b + static_cast<std::size_t>(__builtin_ctzll(candidates));
      candidates &= candidates - 1;
      const unsigned pair = pair_at(i);
      // A quick look first: the term can gain no more than the three bytes
      // cost as ASCII less the least the character ever costs (most
      // Hanja and symbols that English bytes spell end here).
      const std::uint32_t ascii_two = ascii_at(i) + ascii_at(i + 1);
      const std::uint32_t ascii_three = ascii_two + (i + 2 < n ? ascii_at(i + 2) : 0);
      if (ascii_three <= model_.least_cost(pair)) continue;
      // The character after a single byte, or after the character before it.
      const unsigned before = i >= 2 && may_end_character(s, i - 1) ? pair_at(i - 2) : 0;
      const bool splits = i > 0 && NomsbModel::splits_word(s[i - 1], s[i], s[i + 1]);
      if (splits && before == 0) continue;
      std::uint32_t pair_cost = splits ? model_.cost(before, pair) : model_.cost(single_before(i), pair);
      if (i > 0 && may_follow_character_gap(s, i))
        pair_cost = cheaper_after_gap(model_, single_before(i), pair, pair_cost);
      if (before != 0) pair_cost = std::min<std::uint32_t>(pair_cost, model_.cost(before, pair));
      std::int64_t term = std::int64_t{ascii_two} - pair_cost;
      if (i + 2 < n) {
        const std::int64_t next = std::int64_t{ascii_at(i + 2)} -
                                  model_.cost(pair, NomsbModel::single_id(s[i + 2]));
        term += pair_at(i + 2) != 0 ? std::max<std::int64_t>(next, 0) : next;
      }
      if (term > 0) bound += static_cast<std::uint32_t>(term);
      if (bound >= margin) return true;
    }
  }
  return false;
}

void NomsbReader::read(std::string_view line) {
  line_ = line;
  const auto* s = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  if (from_.size() < n + 2) from_.resize(n + 2);
  const bool kept = mark_identifiers(line, keep_);

  has_high_byte_ = has_high_byte(line.data(), n);
  // Most lines hold no identifier: their loop asks nothing of the marks.
  if (kept)
    find_best<true>(s, n);
  else
    find_best<false>(s, n);
}

template <bool Kept>
void NomsbReader::find_best(const unsigned char* s, std::size_t n) {
  const std::uint8_t* keep = keep_.data();
  const NomsbModel& model = model_;
  BackPointers* back = from_.data();
  // The best cost of ending a token at position i in each state: a single
  // byte (the last token s[i-1]), a gap byte that carries a character
  // before it (right after it, or a blank after such a gap), or a pair
  // (s[i-2], s[i-1]). A pair ending at i + 1 is known one step early.
  std::int64_t single_cost = 0;  // a line starts after a line feed
  std::int64_t gap_cost = unreachable;
  std::int64_t pair_cost = unreachable;
  unsigned single_prev = NomsbModel::line_start;
  unsigned pair_prev = 0;
  std::int64_t next_pair_cost = unreachable;  // a pair ending at i + 1
  unsigned next_pair_token = 0;
  // Plain ASCII is the path of single bytes alone: the sum of their steps.
  std::int64_t ascii = 0;
  // Where the pair that ends at i + 1 came from, written with the states
  // at i + 1.
  unsigned pending_pair_from = came_from_single;
  // What kind of byte stands before i, at i and after i.
  unsigned kind_before = 0;
  unsigned kind = n > 0 ? byte_kinds[s[0]] : 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = s[i];
    const unsigned single = NomsbModel::single_id(c);
    const unsigned kind_after = i + 1 < n ? byte_kinds[s[i + 1]] : 0;
    // Inside a run of ASCII letters, no two letters follow a character: a
    // word is never cut into a character and letters ("xzgrep" is no
    // Hanja and "grep"), while a particle may follow a word ("Tab" and 키
    // are "TabE0") and a letter a syllable (데이터Y).
    const bool in_word = (kind_before & kind & kind_after & letter_byte) != 0;
    // Syllables glued to an identifier run to the end of its word.
    const bool in_glued = Kept && keep[i] == keep_unless_glued;
    // A single byte at i, after each way of ending at i.
    const auto step = static_cast<std::int64_t>(model.single_after_single(single_prev, single));
    const std::int64_t by_single = single_cost + step;
    const std::int64_t by_gap = gap_cost + step;
    ascii += step;
    const std::int64_t by_pair =
        in_word || in_glued ? unreachable
                            : pair_cost + static_cast<std::int64_t>(model.single_after(pair_prev, single));
    // A gap right after a character keeps it in mind, and so does a blank
    // after such a gap; anything else starts afresh.
    const bool keeps = (kind & gap_byte) != 0;
    const bool carries = (kind & blank_byte) != 0;
    const std::int64_t gap_to_single = carries ? unreachable : by_gap;
    const std::int64_t pair_to_single = keeps ? unreachable : by_pair;
    const std::int64_t gap_to_gap = carries ? by_gap : unreachable;
    unsigned from = gap_to_single < by_single ? came_from_gap : came_from_single;
    std::int64_t new_single_cost = std::min(by_single, gap_to_single);
    from = pair_to_single < new_single_cost ? came_from_pair : from;
    new_single_cost = std::min(new_single_cost, pair_to_single);
    const unsigned gap_from = by_pair < gap_to_gap ? came_from_pair : came_from_gap;
    const std::int64_t new_gap_cost = keeps ? std::min(gap_to_gap, by_pair) : unreachable;
    from |= gap_from << 2;
    // A pair at i, i + 1.
    std::int64_t new_pair_cost = unreachable;
    unsigned pair_from = came_from_single;
    const unsigned pair = i + 1 < n && (!Kept || may_start_character(keep, s, i))
                              ? model.pair_id(c, s[i + 1])
                              : 0;
    if (pair != 0) {
      // The character after this one is looked up two bytes on.
      if (i + 3 < n) {
        if (const unsigned next = model.pair_id(s[i + 2], s[i + 3]); next != 0)
          model.prefetch_character_after_character(pair, next);
      }
      const auto after_byte = static_cast<std::int64_t>(model.after_single(single_prev, pair));
      const bool splits = (kind_before & letter_byte) != 0 &&
                          ((kind & hanja_lead) != 0 || (kind_before & kind & kind_after & capital) != 0);
      const std::int64_t p_single = splits ? unreachable : single_cost + after_byte;
      const std::int64_t p_gap = gap_cost + after_byte + model.after_gap_after_character(pair);
      // No character ends at i after a blank or a byte that pairs with
      // none: no look-up in the hash of character pairs.
      const std::int64_t p_pair =
          pair_prev == 0 ? unreachable
                         : pair_cost + static_cast<std::int64_t>(model.character_after_character(pair_prev, pair));
      pair_from = p_gap < p_single ? came_from_gap : came_from_single;
      new_pair_cost = std::min(p_single, p_gap);
      pair_from = p_pair < new_pair_cost ? came_from_pair : pair_from;
      new_pair_cost = std::min(new_pair_cost, p_pair);
    }
    back[i + 1] = static_cast<BackPointers>(from | pending_pair_from << 4);
    pending_pair_from = pair_from;
    // Move on to i + 1.
    kind_before = kind;
    kind = kind_after;
    single_cost = new_single_cost;
    gap_cost = new_gap_cost;
    single_prev = single;
    pair_cost = next_pair_cost;
    pair_prev = next_pair_token;
    next_pair_cost = new_pair_cost;
    next_pair_token = pair;
  }
  ascii_cost_ = ascii;
  end_in_best_state(single_cost, gap_cost, pair_cost);
}

void NomsbReader::end_in_best_state(std::int64_t single_cost, std::int64_t gap_cost, std::int64_t pair_cost) {
  best_cost_ = single_cost;
  end_state_ = came_from_single;
  if (gap_cost < best_cost_) {
    best_cost_ = gap_cost;
    end_state_ = came_from_gap;
  }
  if (pair_cost < best_cost_) {
    best_cost_ = pair_cost;
    end_state_ = came_from_pair;
  }
}


void NomsbReader::write_restored(ByteSink& out) const {
  const std::size_t n = line_.size();
  char* o = out.reserve(n);
  if (n > 0) std::memcpy(o, line_.data(), n);
  // Back from the end along the best reading.
  unsigned state = end_state_;
  std::size_t i = n;
  while (i > 0) {
    const auto from = static_cast<unsigned>(from_[i]);
    if (state == came_from_pair) {
      o[i - 2] = static_cast<char>(static_cast<unsigned char>(o[i - 2]) | 0x80U);
      o[i - 1] = static_cast<char>(static_cast<unsigned char>(o[i - 1]) | 0x80U);
      i -= 2;
      state = from >> 4 & 3U;
    } else {
      i -= 1;
      state = state == came_from_gap ? from >> 2 & 3U : from & 3U;
    }
  }
  out.commit(o + n);
}

}  // namespace ksmend
