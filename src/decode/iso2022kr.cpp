#include <cstddef>

#include "common/char_class.h"
#include "decode/decode.h"

namespace ksmend {

void decode_iso2022kr_line(std::string_view text, ByteSink& out) {
  const char* s = text.data();
  const std::size_t n = text.size();
  char* o = out.reserve(n);
  bool shifted = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c == escape_byte && i + 3 < n && s[i + 1] == '$' && s[i + 2] == ')' &&
        s[i + 3] == 'C') {
      i += 3;
    } else if (c == shift_out) {
      shifted = true;
    } else if (c == shift_in) {
      shifted = false;
    } else if (shifted && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      // Pairs and ranges are not checked: every shifted byte flips bit 8.
      *o++ = static_cast<char>(static_cast<unsigned char>(c) ^ 0x80U);
    } else {
      *o++ = c;
    }
  }
  out.commit(o);
}

}  // namespace ksmend
