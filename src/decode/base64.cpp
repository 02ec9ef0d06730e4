#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/char_class.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

// 6-bit value of each byte; bytes outside the alphabet, '=' among them,
// count as 0.
constexpr std::array<std::uint8_t, 256> base64_values = make_base64_values(0);

std::uint32_t value_of(char c) {
  return base64_values[static_cast<unsigned char>(c)];
}

}  // namespace

void decode_base64_line(std::string_view text, ByteSink& out) {
  const char* s = text.data();
  const std::size_t quads = text.size() / 4;
  char* const start = out.reserve(quads * 3);
  char* o = start;
  for (std::size_t q = 0; q < quads; ++q, s += 4, o += 3) {
    const std::uint32_t v = value_of(s[0]) << 18 | value_of(s[1]) << 12 |
                            value_of(s[2]) << 6 | value_of(s[3]);
    o[0] = static_cast<char>(v >> 16);
    o[1] = static_cast<char>(v >> 8 & 0xff);
    o[2] = static_cast<char>(v & 0xff);
  }
  // The output ends at its first zero byte.
  const void* zero = std::memchr(start, 0, static_cast<std::size_t>(o - start));
  out.commit(zero != nullptr ? static_cast<const char*>(zero) : o);
}

}  // namespace ksmend
