/*
 * Reserves the line's length plus the slack the vector kernel needs, then commits only as many
 * bytes as the kernel reports written.
 */
#include <cstddef>

#include "common/byte_scan.h"
#include "decode/decode.h"
#include "vector/kernels.h"

namespace ksmend {

void decode_iso2022kr_line(std::string_view text, ByteSink& out) {
  auto* o = reinterpret_cast<Byte*>(out.reserve(text.size() + vec::iso2022kr_slack));
  const std::size_t written = vec::kernels().decode_iso2022kr(bytes_of(text.data()), text.size(), o);
  out.commit(reinterpret_cast<char*>(o + written));
}

}  // namespace ksmend
