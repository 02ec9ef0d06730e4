#include <cstddef>

#include "common/char_class.h"
#include "decode/decode.h"

namespace ksmend {

void restore_nomsb_line(std::string_view text, ByteSink& out) {
  const char* s = text.data();
  const std::size_t n = text.size();
  char* o = out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (!is_ks_lead(c) || i + 1 == n) {
      *o++ = c;
      ++i;
      continue;
    }
    // Pairing is strictly left to right: a second byte never starts a pair.
    const char c2 = s[i + 1];
    const auto u2 = static_cast<unsigned char>(c2);
    const bool printable = u2 > 0x20 && u2 < 0x7f;
    if (printable && !(is_numeric_context(c) && is_numeric_context(c2))) {
      *o++ = static_cast<char>(static_cast<unsigned char>(c) | 0x80U);
      *o++ = static_cast<char>(u2 | 0x80U);
    } else {
      *o++ = c;
      *o++ = c2;
    }
    i += 2;
  }
  out.commit(o);
}

}  // namespace ksmend
