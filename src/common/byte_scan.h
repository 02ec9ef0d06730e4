#ifndef KSMEND_COMMON_BYTE_SCAN_H
#define KSMEND_COMMON_BYTE_SCAN_H

#include <cstddef>

namespace ksmend {

using Byte = unsigned char;

// All-ones for true, zero for false. Byte tests that combine such masks with
// '&' and '|' (not '&&' and '||') have no branches, so the compiler can
// apply them to a whole vector of bytes at once.
constexpr Byte mask(bool b) { return static_cast<Byte>(-static_cast<int>(b)); }

// Whether test(i) is non-zero for some i in [0, count). Positions are taken
// sixteen at a time in a fixed-length loop, which compiles to vector code;
// the last sixteen may overlap the ones before, which changes nothing for
// an "any" and saves a byte-by-byte tail. Stops at the first group that
// answers yes, so a long line costs only what it takes to decide.
template <typename Test>
bool any_position(std::size_t count, Test test) {
  constexpr std::size_t group = 16;
  if (count < group) {
    Byte any = 0;
    for (std::size_t i = 0; i < count; ++i) any |= test(i);
    return any != 0;
  }
  for (std::size_t start = 0;; start += group) {
    if (start + group > count) start = count - group;
    Byte any = 0;
    for (std::size_t k = 0; k < group; ++k) any |= test(start + k);
    if (any != 0) return true;
    if (start + group == count) return false;
  }
}

// Whether any byte is 0x80 or above. One pass without a branch per byte.
inline bool has_high_byte(const char* s, std::size_t n) {
  unsigned char any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(s[i]);
  return (any & 0x80U) != 0;
}

}  // namespace ksmend

#endif
