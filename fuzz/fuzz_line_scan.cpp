// Property: the lines of any text, judged from block masks, get the
// judgement the classifier gives byte by byte (the same lines, a sign where
// its scan stops, blank where every byte is, and for a line without a sign
// the same type), with every table of kernels this machine runs. The text
// is tried whole and from its second byte on, so lines fall at every
// offset of a block.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reference/line_scan_agrees.h"
#include "vector/kernels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ksmend;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vec::Kernels* const chosen = vec::detail::active;
  for (const vec::Kernels* k : vec::runnable_kernels()) {
    vec::detail::active = k;
    for (const std::size_t from : {std::size_t{0}, std::size_t{1}})
      if (from <= size && !reference::first_scan_disagreement(text.substr(from)).empty())
        __builtin_trap();
  }
  vec::detail::active = chosen;
  return 0;
}
