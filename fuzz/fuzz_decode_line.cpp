// Property: no decoder crashes or reads out of bounds, and none writes more
// bytes than it reads (a body Quoted-Printable line counts the continuation
// lines it pulls in). The first byte picks the decoder and its flag. And a
// line decoded as its pieces come, cut wherever the first byte says,
// writes what the line's decoder writes for it whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/byte_sink.h"
#include "common/line_source.h"
#include "decode/decode.h"
#include "line_loop/line_filter.h"
#include "line_loop/line_pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ksmend;
  if (size == 0) return 0;
  const unsigned pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ByteSink out;
  switch (pick % 7) {
    case 0: {
      MemoryLines lines(text);
      std::string_view first;
      if (lines.next_line(first))
        while (decode_qp_line(first, (pick & 8) != 0, out) && lines.next_line(first)) {
        }
      break;
    }
    case 1:
      decode_qp_text(text, {.underscore_as_space = (pick & 8) != 0, .zero_pair_is_byte = (pick & 16) != 0}, out);
      break;
    case 2:
      decode_base64_line(text, out);
      break;
    case 3:
      decode_iso2022kr_line(text, out);
      break;
    case 4:
      restore_nomsb_line(text, out);
      break;
    case 5:
      decode_header_line(text, out);
      break;
    default:
      decode_encoded_text((pick & 8) != 0 ? LINE_QP : LINE_BASE64, text, out);
      break;
  }
  if (out.view().size() > text.size()) __builtin_trap();

  constexpr LineType types[] = {LINE_PLAIN, LINE_QP, LINE_BASE64, LINE_ISO2022KR, LINE_NOMSB, LINE_HEADER_WORDS};
  const LineType type = types[pick % std::size(types)];
  ByteSink whole;
  const bool soft_break = dispatch_line(type, text, whole);
  LinePieces pieces(nomsb_text_rules());
  pieces.start(type);
  ByteSink cut;
  std::string_view rest = text;
  for (unsigned state = pick; rest.size() > 1;) {
    state = state * 1103515245U + 12345U;
    const std::size_t take = (state >> 16) % std::min<std::size_t>(rest.size(), 17);
    pieces.write(rest.substr(0, take), cut);
    rest.remove_prefix(take);
    if ((state >> 8) % 16 == 0) break;
  }
  if (pieces.finish(rest, cut) != soft_break || cut.view() != whole.view()) __builtin_trap();
  return 0;
}
