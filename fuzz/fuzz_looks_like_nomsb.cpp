// Property: looks_like_nomsb never crashes or reads out of bounds, answers
// as the byte-by-byte form of the detector does, and never takes a line
// holding a byte of 0x80 or above for stripped text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "classify/classify.h"
#include "reference/classify_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const bool answer = ksmend::looks_like_nomsb(line);
  if (answer != ksmend::reference::looks_like_nomsb_plain(line)) __builtin_trap();
  const bool high = std::any_of(data, data + size, [](std::uint8_t b) { return b >= 0x80; });
  if (answer && high) __builtin_trap();
  return 0;
}
