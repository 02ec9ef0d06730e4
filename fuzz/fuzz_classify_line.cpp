// Property: classify_line never crashes and gives the same answer as the
// plain rescanning form of the classifier, whatever the bytes and length.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "classify/classify.h"
#include "reference/classify_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (ksmend::classify_line(line) != ksmend::reference::classify_by_rescanning(line))
    __builtin_trap();
  return 0;
}
