// Property: every vector kernel this machine runs answers as the scalar
// reference does, on any bytes, at any alignment, and writes nothing past
// what it may. The input is tried whole and from its second and middle
// byte on, so blocks and tails fall at every offset.
#include <cstddef>
#include <cstdint>

#include "reference/kernels_agree.h"
#include "vector/kernels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ksmend;
  for (const vec::Kernels* k : vec::runnable_kernels())
    for (const std::size_t from : {std::size_t{0}, std::size_t{1}, size / 2})
      if (from <= size && !reference::first_disagreement(*k, data + from, size - from).empty())
        __builtin_trap();
  return 0;
}
