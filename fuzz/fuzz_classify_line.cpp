// Property: classify_line never crashes and gives the same answer as the
// plain rescanning form of the classifier, whatever the bytes and length;
// the scan's first sign alone is the whole answer where there is one, and
// where there is none the whole-line tests give no sign's type.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "classify/classify.h"
#include "reference/classify_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (ksmend::classify_line(line) != ksmend::reference::classify_by_rescanning(line))
    __builtin_trap();
  using ksmend::LineType;
  const auto first = ksmend::classify_line_by_first_sign(line);
  const auto all = ksmend::classify_line_by_signs(line);
  if (first && first != all) __builtin_trap();
  if (!first && (all == ksmend::LINE_CONTROL || all == ksmend::LINE_ISO2022KR ||
                 all == ksmend::LINE_HEADER_WORDS))
    __builtin_trap();
  return 0;
}
