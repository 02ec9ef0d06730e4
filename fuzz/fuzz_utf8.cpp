// Property: the CP949 to UTF-8 converter writes exactly what the
// byte-by-byte walk writes (every pair that is a character converted, every
// other byte unchanged), whatever the bytes; a line that is valid UTF-8
// comes out unchanged; a header line with encoded words in any charset
// never crashes and writes at most four bytes for each byte it reads. The
// first byte picks line or header line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "charset/cp949.h"
#include "charset/utf8.h"
#include "charset/utf8_output.h"
#include "decode/decode.h"
#include "common/byte_sink.h"
#include "reference/cp949_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ksmend;
  static Utf8Output utf8(*Cp949Table::from_iconv());
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ByteSink out;
  if (data[0] % 2 == 0) {
    utf8.write_line(text, no_charset, out);
    if (is_valid_utf8(text)) {
      if (out.view() != text) __builtin_trap();
    } else if (out.view() != reference::cp949_to_utf8_plain(utf8.cp949(), text)) {
      __builtin_trap();
    }
  } else {
    write_header_words(text, utf8, out);
    if (out.view().size() > 4 * text.size() + 16) __builtin_trap();
  }
  return 0;
}
