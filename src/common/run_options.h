#ifndef KSMEND_COMMON_RUN_OPTIONS_H
#define KSMEND_COMMON_RUN_OPTIONS_H

#include <optional>

#include "common/held_bytes.h"
#include "common/line_type.h"

namespace ksmend {

// The stages that carry them out lie above: the options only point to them.
class TextOutput;
class NomsbText;

// How the line modes (without --mime) judge a line.
struct LineMode {
  // Every line that is neither blank nor a header line with encoded words
  // goes to this decoder (-7 -b -i -q).
  std::optional<LineType> forced = std::nullopt;
  bool auto_nomsb = false;  // -a: restore lines that look stripped
};

// What the command line asks of the filter.
struct FilterOptions {
  LineMode mode{};
  // The output charset; nullptr writes KSC-5601 as the decoders make it.
  TextOutput* output = nullptr;
  // How stripped text is found and restored (-a, -7); nullptr: the
  // byte-pair rules.
  NomsbText* nomsb = nullptr;
  // Encoded words are converted from the charsets they name (--mime). The
  // line modes write a word's bytes as they are where the output takes
  // CP949 as it is, and convert them too where it does not (UTF-8).
  bool words_by_charset = false;
  // Where output held back past memory's bound goes (--mime: a message
  // whose header gives its body's size); nullptr keeps it in memory.
  const MakeSpill* make_spill = nullptr;
};

}  // namespace ksmend

#endif
