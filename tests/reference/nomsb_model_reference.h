#ifndef KSMEND_TESTS_REFERENCE_NOMSB_MODEL_REFERENCE_H
#define KSMEND_TESTS_REFERENCE_NOMSB_MODEL_REFERENCE_H

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "nomsb/identifiers.h"
#include "nomsb/model.h"

namespace ksmend::reference {

// Every reading of a short line, tried one by one: each way of cutting it
// into single bytes and stripped KS X 1001 characters, costed token by
// token. The oracle for the Viterbi reader.
struct BestReadings {
  std::int64_t cost = std::numeric_limits<std::int64_t>::max();
  std::set<std::string> restored;  // every reading of that cost
};

inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// `prev_in_pair`: the byte before i ended a character. Inside a run of
// ASCII letters no two letters follow a character. `korean`: the byte
// before i is a gap after a character, or a blank after such a gap, and
// costs after it change.
inline void try_readings(const NomsbModel& model, std::string_view line,
                         const std::vector<std::uint8_t>& keep, std::size_t i, unsigned prev,
                         bool prev_in_pair, bool korean, std::int64_t cost, std::string& restored,
                         BestReadings& best) {
  if (i == line.size()) {
    if (cost < best.cost) {
      best.cost = cost;
      best.restored.clear();
    }
    if (cost == best.cost) best.restored.insert(restored);
    return;
  }
  const auto c = static_cast<unsigned char>(line[i]);
  const unsigned single = NomsbModel::single_id(c);
  const bool in_word = i > 0 && i + 1 < line.size() && is_letter(line[i - 1]) &&
                       is_letter(line[i]) && is_letter(line[i + 1]);
  // Syllables glued to an identifier run to the end of its word.
  const bool in_glued = keep[i] == keep_unless_glued;
  const auto cost_of = [&](unsigned id) {
    return std::int64_t{model.cost(prev, id)} + (korean ? model.after_gap_after_character(id) : 0);
  };
  if (!((in_word || in_glued) && prev_in_pair))
    try_readings(model, line, keep, i + 1, single, false,
                 NomsbModel::is_gap(single) && (prev_in_pair || (korean && NomsbModel::is_blank(single))),
                 cost + cost_of(single), restored, best);
  // Identifiers are never read as characters, but for syllables glued to
  // their ends.
  const unsigned kept = i + 1 < line.size() ? keep[i] | keep[i + 1] : keep_always;
  const bool splits = i > 0 && i + 1 < line.size() && !prev_in_pair &&
                      NomsbModel::splits_word(static_cast<unsigned char>(line[i - 1]), c,
                                              static_cast<unsigned char>(line[i + 1]));
  if (!splits && (kept == keep_none || (kept == keep_unless_glued && c >= '0' && c <= 'H'))) {
    const auto c2 = static_cast<unsigned char>(line[i + 1]);
    if (c >= 0x21 && c <= 0x7e && c2 >= 0x21 && c2 <= 0x7e) {
      if (const unsigned pair = model.pair_id(c, c2); pair != 0) {
        restored[i] = static_cast<char>(c | 0x80U);
        restored[i + 1] = static_cast<char>(c2 | 0x80U);
        try_readings(model, line, keep, i + 2, pair, true, false, cost + cost_of(pair), restored,
                     best);
        restored[i] = static_cast<char>(c);
        restored[i + 1] = static_cast<char>(c2);
      }
    }
  }
}

inline BestReadings best_readings(const NomsbModel& model, std::string_view line) {
  BestReadings best;
  std::string restored(line);
  std::vector<std::uint8_t> keep;
  mark_identifiers(line, keep);
  try_readings(model, line, keep, 0, NomsbModel::line_start, false, false, 0, restored, best);
  return best;
}

}  // namespace ksmend::reference

#endif
