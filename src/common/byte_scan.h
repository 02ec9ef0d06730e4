#ifndef KSMEND_COMMON_BYTE_SCAN_H
#define KSMEND_COMMON_BYTE_SCAN_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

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

// Whether ISO-2022-KR's escape or shift bytes (ESC, SO, SI) stand in the
// text. Three vector scans beat one byte loop on lines that hold none.
inline bool has_shift_byte(std::string_view text) {
  constexpr std::string_view shifts = "\x0e\x0f\x1b";
  // An empty view may carry a null pointer, which memchr may not take.
  return !text.empty() && std::ranges::any_of(shifts, [text](char b) {
    return std::memchr(text.data(), b, text.size()) != nullptr;
  });
}

// Where the last `c` of the text stands (npos: nowhere). string_view's
// rfind walks back a byte at a time; memrchr scans a vector at a time, and
// a decoded line's end is often its first byte.
inline std::size_t find_last(std::string_view text, char c) {
  if (text.empty()) return std::string_view::npos;  // memrchr may not take a null view
  const void* at = memrchr(text.data(), c, text.size());
  return at == nullptr ? std::string_view::npos
                       : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
}

}  // namespace ksmend

#endif
