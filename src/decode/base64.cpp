#include <array>
#include <cstddef>
#include <cstdint>

#include "decode/decode.h"

namespace ksmend {

namespace {

// 6-bit value of each byte; bytes outside the alphabet, '=' among them,
// count as 0.
constexpr std::array<std::uint8_t, 256> make_base64_values() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'A');
  for (unsigned c = 'a'; c <= 'z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 26);
  for (unsigned c = '0'; c <= '9'; ++c) t[c] = static_cast<std::uint8_t>(c - '0' + 52);
  t['+'] = 62;
  t['/'] = 63;
  return t;
}

constexpr std::array<std::uint8_t, 256> base64_values = make_base64_values();

std::uint32_t value_of(char c) {
  return base64_values[static_cast<unsigned char>(c)];
}

}  // namespace

void decode_base64_line(std::string_view text, ByteSink& out) {
  const char* s = text.data();
  const std::size_t quads = text.size() / 4;
  char* o = out.reserve(quads * 3);
  for (std::size_t q = 0; q < quads; ++q, s += 4) {
    const std::uint32_t v = value_of(s[0]) << 18 | value_of(s[1]) << 12 |
                            value_of(s[2]) << 6 | value_of(s[3]);
    const auto b0 = static_cast<char>(v >> 16);
    const auto b1 = static_cast<char>(v >> 8 & 0xff);
    const auto b2 = static_cast<char>(v & 0xff);
    if (b0 != 0 && b1 != 0 && b2 != 0) {
      o[0] = b0;
      o[1] = b1;
      o[2] = b2;
      o += 3;
      continue;
    }
    // The output ends at its first zero byte.
    if (b0 == 0) break;
    *o++ = b0;
    if (b1 == 0) break;
    *o++ = b1;
    if (b2 == 0) break;
    *o++ = b2;
  }
  out.commit(o);
}

}  // namespace ksmend
