#include <cstddef>

#include "common/char_class.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

constexpr bool is_iso_switch(char c) {
  return c == escape_byte || c == shift_out || c == shift_in;
}

// Blanks and line ends keep their value while shifted; every other byte
// flips its 8th bit (pairs and ranges are not checked).
constexpr char shifted_byte(char c) {
  const bool keep = c == ' ' || c == '\t' || c == '\n' || c == '\r';
  return static_cast<char>(static_cast<unsigned char>(c) ^ (keep ? 0U : 0x80U));
}

}  // namespace

void decode_iso2022kr_line(std::string_view text, ByteSink& out) {
  const char* s = text.data();
  const std::size_t n = text.size();
  char* o = out.reserve(n);
  bool shifted = false;
  std::size_t i = 0;
  while (i < n) {
    // The run up to the next escape or shift byte.
    if (shifted) {
      for (; i < n && !is_iso_switch(s[i]); ++i) *o++ = shifted_byte(s[i]);
    } else {
      for (; i < n && !is_iso_switch(s[i]); ++i) *o++ = s[i];
    }
    if (i == n) break;
    const char c = s[i];
    if (c == shift_out) {
      shifted = true;
    } else if (c == shift_in) {
      shifted = false;
    } else if (i + 3 < n && s[i + 1] == '$' && s[i + 2] == ')' && s[i + 3] == 'C') {
      i += 3;  // the designator ESC $ ) C
    } else {
      *o++ = shifted ? shifted_byte(c) : c;  // a lone escape is text
    }
    ++i;
  }
  out.commit(o);
}

}  // namespace ksmend
