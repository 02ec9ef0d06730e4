#include <cstddef>

#include "common/char_class.h"
#include "decode/decode.h"

namespace ksmend {

// Pairs are taken strictly left to right: a lead byte '0'..'H' starts a
// pair with the byte behind it unless it is itself the second byte of a
// pair. That makes "starts a pair" a one-bit recurrence from byte to byte,
// and the output a byte-for-byte map of the input: each byte keeps its
// value or gains its 8th bit, with no unit-by-unit jumps to predict.
void restore_nomsb_line(std::string_view text, ByteSink& out) {
  const char* s = text.data();
  const std::size_t n = text.size();
  char* o = out.reserve(n);
  // 0 or 1 each, combined with '&' and '|' so that no branch is taken.
  unsigned second = 0;           // the byte at i ends a pair
  unsigned second_restored = 0;  // ... a restored one
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const char c = s[i];
    const char c2 = s[i + 1];
    const auto u2 = static_cast<unsigned char>(c2);
    const unsigned starts = static_cast<unsigned>(is_ks_lead(c)) & (second ^ 1U);
    // A syllable's second byte is printable, and two numeric-context
    // bytes ("12", ":3") are a number or a time.
    const unsigned printable = static_cast<unsigned>(u2 > 0x20) & static_cast<unsigned>(u2 < 0x7f);
    const unsigned numeric = static_cast<unsigned>(is_numeric_context(c)) &
                             static_cast<unsigned>(is_numeric_context(c2));
    const unsigned restored = starts & printable & (numeric ^ 1U);
    o[i] = static_cast<char>(static_cast<unsigned char>(c) | ((restored | second_restored) << 7));
    second = starts;
    second_restored = restored;
  }
  // The last byte never starts a pair.
  if (n > 0)
    o[n - 1] = static_cast<char>(static_cast<unsigned char>(s[n - 1]) | (second_restored << 7));
  out.commit(o + n);
}

}  // namespace ksmend
