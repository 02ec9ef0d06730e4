#include "nomsb/reader.h"

#include "nomsb/identifiers.h"

#include "common/byte_scan.h"
#include "vector/kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ksmend {

namespace {

constexpr std::uint32_t unreachable = std::numeric_limits<std::uint32_t>::max() / 2;

constexpr bool is_ascii_letter(unsigned char c) {
  return static_cast<unsigned char>((c | 0x20U) - 'a') < 26;
}

// The first byte of a stripped Hangul syllable (0xB0..0xC8 less the 8th
// bit).
constexpr bool is_hangul_lead(unsigned char c) { return c >= '0' && c <= 'H'; }

// The cost of each byte as plain ASCII, after the byte before it.
template <typename Each>
void ascii_costs(const NomsbModel& model, const unsigned char* s, std::size_t n, Each each) {
  unsigned prev = NomsbModel::line_start;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned id = NomsbModel::single_id(s[i]);
    each(i, model.cost(prev, id));
    prev = id;
  }
}

// Whether a character may stand at i, i + 1 among identifiers: neither
// byte is kept, or both may be a syllable glued to one.
bool may_start_character(const std::uint8_t* keep, const unsigned char* s, std::size_t i) {
  const unsigned both = keep[i] | keep[i + 1];
  return both == keep_none || (both == keep_unless_glued && is_hangul_lead(s[i]));
}

}  // namespace

bool NomsbReader::might_be_stripped(std::string_view line) const {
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
    const std::uint32_t most = (entry_before(i) & field) + (entry(i) & field) + (entry(i + 1) >> 10 & field);
    const unsigned id = model_.pair_id(s[i], s[i + 1]);
    const unsigned prev = i == 0 ? NomsbModel::line_start : s[i - 1];
    std::uint32_t cost = model_.after_single(prev, id);
    if (i >= 2 && model_.pair_id(s[i - 2], s[i - 1]) != 0)
      cost = std::min<std::uint32_t>(cost, model_.least_after_character(id));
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
      std::uint32_t pair_cost = model_.cost(single_before(i), pair);
      if (i >= 2) {
        if (const unsigned before = pair_at(i - 2); before != 0)
          pair_cost = std::min<std::uint32_t>(pair_cost, model_.cost(before, pair));
      }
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
  if (from_pair_.size() < n + 2) from_pair_.resize(n + 2);
  const bool kept = mark_identifiers(line, keep_);
  const std::uint8_t* keep = keep_.data();

  // The best cost of ending a token at position i: a single byte (the
  // last token s[i-1]) or a pair (s[i-2], s[i-1]). A pair ending at i + 1 is
  // known one step early.
  std::uint32_t single_cost = 0;  // a line starts after a line feed
  std::uint32_t pair_cost = unreachable;
  unsigned single_prev = NomsbModel::line_start;
  unsigned pair_prev = 0;
  std::uint32_t next_pair_cost = unreachable;  // a pair ending at i + 1
  unsigned next_pair_token = 0;
  // Plain ASCII first, in a loop of its own: kept in the loop below, the
  // sums would not fit the registers.
  std::uint32_t ascii = 0;
  unsigned char high = 0;
  ascii_costs(model_, s, n, [&](std::size_t i, std::uint32_t cost) {
    ascii += cost;
    high |= s[i];
  });

  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = s[i];
    const unsigned single = NomsbModel::single_id(c);
    // Inside a run of ASCII letters, no two letters follow a character: a
    // word is never cut into a character and letters ("xzgrep" is no
    // Hanja and "grep"), while a particle may follow a word ("Tab" and 키
    // are "TabE0") and a letter a syllable (데이터Y).
    const bool in_word = i > 0 && i + 1 < n && is_ascii_letter(s[i - 1]) && is_ascii_letter(c) &&
                         is_ascii_letter(s[i + 1]);
    // Syllables glued to an identifier run to the end of its word.
    const bool in_glued = kept && keep[i] == keep_unless_glued;
    // A single byte at i, after either way of ending at i.
    const std::uint32_t by_single = single_cost + model_.single_after_single(single_prev, single);
    const std::uint32_t by_pair = pair_cost < unreachable && !in_word && !in_glued
                                      ? pair_cost + model_.single_after(pair_prev, single)
                                      : unreachable;
    std::uint8_t from_pair = 0;
    std::uint32_t new_single_cost = by_single;
    if (by_pair < by_single) {
      new_single_cost = by_pair;
      from_pair = 1;
    }
    // A pair at i, i + 1.
    std::uint32_t new_pair_cost = unreachable;
    const unsigned pair = i + 1 < n && (!kept || may_start_character(keep, s, i))
                              ? model_.pair_id(c, s[i + 1])
                              : 0;
    if (pair != 0) {
      const std::uint32_t p_single = single_cost + model_.after_single(single_prev, pair);
      const std::uint32_t p_pair = pair_cost < unreachable
                                       ? pair_cost + model_.character_after_character(pair_prev, pair)
                                       : unreachable;
      new_pair_cost = p_single;
      if (p_pair < p_single) {
        new_pair_cost = p_pair;
        from_pair |= 2;
      }
    }
    from_pair_[i + 1] = static_cast<std::uint8_t>((from_pair_[i + 1] & 2U) | (from_pair & 1U));
    from_pair_[i + 2] = static_cast<std::uint8_t>(from_pair & 2U);
    // Move on to i + 1.
    single_cost = new_single_cost;
    single_prev = single;
    pair_cost = next_pair_cost;
    pair_prev = next_pair_token;
    next_pair_cost = new_pair_cost;
    next_pair_token = pair;
  }
  has_high_byte_ = (high & 0x80U) != 0;
  ascii_cost_ = ascii;
  ends_in_pair_ = pair_cost < single_cost;
  best_cost_ = ends_in_pair_ ? pair_cost : single_cost;
}

void NomsbReader::write_restored(ByteSink& out) const {
  const std::size_t n = line_.size();
  char* o = out.reserve(n);
  if (n > 0) std::memcpy(o, line_.data(), n);
  // Back from the end along the best reading.
  bool pair = ends_in_pair_;
  std::size_t i = n;
  while (i > 0) {
    const bool came_from_pair = ((unsigned{from_pair_[i]} >> (pair ? 1U : 0U)) & 1U) != 0;
    if (pair) {
      o[i - 2] = static_cast<char>(static_cast<unsigned char>(o[i - 2]) | 0x80U);
      o[i - 1] = static_cast<char>(static_cast<unsigned char>(o[i - 1]) | 0x80U);
      i -= 2;
    } else {
      i -= 1;
    }
    pair = came_from_pair;
  }
  out.commit(o + n);
}

}  // namespace ksmend
