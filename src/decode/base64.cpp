#include <cstddef>

#include "common/byte_scan.h"
#include "decode/decode.h"
#include "vector/kernels.h"

namespace ksmend {

// Bytes outside the alphabet, '=' among them, count as 0; a partial quad at
// the end is dropped.
void decode_base64_line(std::string_view text, ByteSink& out) {
  const std::size_t quads = text.size() / 4;
  char* const start = out.reserve(quads * 3 + vec::base64_slack);
  // The output ends at its first zero byte.
  out.commit(start + vec::kernels().decode_base64(bytes_of(text.data()), quads, reinterpret_cast<Byte*>(start)));
}

}  // namespace ksmend
