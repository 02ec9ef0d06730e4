// Property: looks_like_nomsb never crashes or reads out of bounds, and a
// line holding any byte of 0x80 or above is never taken for stripped text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "classify/classify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const bool high = std::any_of(data, data + size, [](std::uint8_t b) { return b >= 0x80; });
  if (ksmend::looks_like_nomsb(line) && high) __builtin_trap();
  return 0;
}
