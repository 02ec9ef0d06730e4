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

namespace {

enum class QpEnd { done, soft_break };

// Decodes one piece of Quoted-Printable text. A soft line break is only
// possible in a body line, and only before the line feed: an '=' before a
// carriage return or before the last byte of an input that lacks its final
// line feed is an ordinary byte.
QpEnd decode_qp_piece(std::string_view text, bool underscore_as_space,
                      bool body, ByteSink& out) {
  const char* s = text.data();
  const std::size_t n = text.size();
  char* o = out.reserve(n);
  for (std::size_t i = 0; i < n;) {
    const char c = s[i];
    if (c == '=') {
      if (i + 2 < n) {
        const unsigned v = hex_pair_value(s[i + 1], s[i + 2]);
        if (v != 0) {
          *o++ = static_cast<char>(v);
          i += 3;
          continue;
        }
      } else if (body && i + 2 == n && s[n - 1] == '\n') {
        out.commit(o);
        return QpEnd::soft_break;
      } else if (body && i + 1 == n) {
        break;  // an '=' that ends the input has nothing to join
      }
      *o++ = '=';
      ++i;
      continue;
    }
    *o++ = (underscore_as_space && c == '_') ? ' ' : c;
    ++i;
  }
  out.commit(o);
  return QpEnd::done;
}

}  // namespace

void decode_qp_line(std::string_view text, bool underscore_as_space,
                    LineSource* more, ByteSink& out) {
  const bool body = more != nullptr;
  while (decode_qp_piece(text, underscore_as_space, body, out) ==
         QpEnd::soft_break) {
    if (!more->next_line(text)) return;
  }
}

}  // namespace ksmend
