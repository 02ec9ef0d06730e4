// Property: the model reader never crashes, writes as many bytes as it
// reads and changes nothing but the 8th bit of bytes 0x21..0x7e; bytes of
// identifiers, and structured header lines as a whole, never change; on
// short lines its reading is one of the best of all readings, found one by
// one; and the quick bound never turns away a line that the full reading
// would take for stripped text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_sink.h"
#include "nomsb/identifiers.h"
#include "nomsb/model.h"
#include "nomsb/reader.h"
#include "reference/nomsb_model_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ksmend;
  const NomsbModel& model = NomsbModel::builtin();
  static NomsbReader reader(model);
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  reader.read(line);
  ByteSink out;
  reader.write_restored(out);
  const std::string_view restored = out.view();
  if (restored.size() != line.size()) __builtin_trap();
  for (std::size_t i = 0; i < size; ++i) {
    const auto in = static_cast<unsigned char>(line[i]);
    const auto o = static_cast<unsigned char>(restored[i]);
    if (o != in && (in < 0x21 || in > 0x7e || o != (in | 0x80U))) __builtin_trap();
  }
  static std::vector<std::uint8_t> keep;
  mark_identifiers(line, keep);
  // Identifiers stay; a syllable glued to one runs to the end of its word.
  for (std::size_t i = 0; i < size; ++i) {
    if (keep[i] == keep_always && restored[i] != line[i]) __builtin_trap();
    if (keep[i] == keep_unless_glued && i + 1 < size && keep[i + 1] == keep_unless_glued &&
        restored[i] != line[i] && restored[i + 1] == line[i + 1])
      __builtin_trap();
  }
  // The same bytes as the value of a structured field come out unchanged.
  const std::string field = "Received: " + std::string(line.substr(0, line.find('\n')));
  reader.read(field);
  ByteSink kept;
  reader.write_restored(kept);
  if (kept.view() != field) __builtin_trap();
  reader.read(line);
  if (reader.looks_nomsb() && !reader.might_be_nomsb(line)) __builtin_trap();
  if (size <= 12) {
    const auto best = reference::best_readings(model, line);
    if (!best.restored.contains(std::string(restored))) __builtin_trap();
  }
  return 0;
}
