#include "common/byte_scan.h"
#include "decode/decode.h"
#include "vector/kernels.h"

namespace ksmend {

// Each byte keeps its value or gains its 8th bit: the output has the
// input's length.
void restore_nomsb_line(std::string_view text, ByteSink& out) {
  char* o = out.reserve(text.size());
  vec::kernels().restore_nomsb(bytes_of(text.data()), text.size(), reinterpret_cast<Byte*>(o));
  out.commit(o + text.size());
}

}  // namespace ksmend
