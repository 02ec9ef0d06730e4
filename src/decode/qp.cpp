#include <array>
#include <cstddef>

#include "common/char_class.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

constexpr unsigned char not_hex = 0xff;

// The value of each hex digit byte, not_hex for every other byte.
constexpr std::array<unsigned char, 256> make_hex_values() {
  std::array<unsigned char, 256> t{};
  for (unsigned c = 0; c < 256; ++c)
    t[c] = is_hex_digit(static_cast<char>(c)) ? static_cast<unsigned char>(hex_value(static_cast<char>(c)))
                                              : not_hex;
  return t;
}

constexpr std::array<unsigned char, 256> hex_values = make_hex_values();

}  // namespace

unsigned hex_pair_value(char x, char y) noexcept {
  const unsigned high = hex_values[static_cast<unsigned char>(x)];
  const unsigned low = hex_values[static_cast<unsigned char>(y)];
  if (((high | low) & 0x80U) != 0) return 0;
  return high << 4 | low;
}

void decode_qp_text(std::string_view text, QpRules rules, ByteSink& out) {
  const char* s = text.data();
  const std::size_t n = text.size();
  char* o = out.reserve(n);
  for (std::size_t i = 0; i < n;) {
    const char c = s[i];
    if (c == '=' && i + 2 < n) {
      const unsigned high = hex_values[static_cast<unsigned char>(s[i + 1])];
      const unsigned low = hex_values[static_cast<unsigned char>(s[i + 2])];
      const unsigned v = high << 4 | low;
      // Two hex digits; "=00" only where the rules take it for a byte.
      if ((high | low) < 16 && (v != 0 || rules.zero_pair_is_byte)) {
        *o++ = static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    *o++ = (rules.underscore_as_space && c == '_') ? ' ' : c;
    ++i;
  }
  out.commit(o);
}

// A soft line break is an '=' right before the line feed: an '=' before a
// carriage return is an ordinary byte. An '=' that ends the input (the
// last line lacks its line feed) has nothing to join and is dropped. No
// escape can reach into the final "=\n", so the text before it decodes on
// its own.
bool decode_qp_line(std::string_view text, bool underscore_as_space, ByteSink& out) {
  const QpRules rules{.underscore_as_space = underscore_as_space};
  const std::size_t n = text.size();
  if (n >= 2 && text[n - 2] == '=' && text[n - 1] == '\n') {
    decode_qp_text(text.substr(0, n - 2), rules, out);
    return true;
  }
  if (n >= 1 && text[n - 1] == '=') text.remove_suffix(1);
  decode_qp_text(text, rules, out);
  return false;
}

}  // namespace ksmend
