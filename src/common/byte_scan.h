#ifndef KSMEND_COMMON_BYTE_SCAN_H
#define KSMEND_COMMON_BYTE_SCAN_H

#include <cstddef>

#include "vector/kernels.h"

namespace ksmend {

using Byte = unsigned char;

inline const Byte* bytes_of(const char* s) { return reinterpret_cast<const Byte*>(s); }

// Whether any byte is 0x80 or above.
inline bool has_high_byte(const char* s, std::size_t n) {
  return vec::kernels().has_high_byte(bytes_of(s), n);
}

// Whether a byte the classifier's scan stops at stands anywhere: '=', or a
// control byte but tab and the line ends (escape and shifts among them).
inline bool has_scan_sign(const char* s, std::size_t n) {
  return vec::kernels().find_scan_sign(bytes_of(s), n) < n;
}

}  // namespace ksmend

#endif
