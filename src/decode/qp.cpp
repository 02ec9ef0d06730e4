#include <cstddef>

#include "common/byte_scan.h"
#include "decode/decode.h"
#include "vector/byte_tests.h"
#include "vector/kernels.h"

namespace ksmend {

void decode_qp_text(std::string_view text, QpRules rules, ByteSink& out) {
  auto* o = reinterpret_cast<Byte*>(out.reserve(text.size()));
  const std::size_t written = vec::kernels().decode_qp(
      bytes_of(text.data()), text.size(), rules.underscore_as_space, rules.zero_pair_is_byte, o);
  out.commit(reinterpret_cast<char*>(o + written));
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
