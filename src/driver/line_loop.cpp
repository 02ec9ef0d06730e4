#include "driver/line_loop.h"

#include <algorithm>

#include "classify/classify.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

// A Base64 line this short is taken for Base64 only when it ends a block
// ("Hello" is Base64 by its bytes alone).
constexpr std::size_t short_base64_line = 49;

}  // namespace

bool is_blank_line(std::string_view text) noexcept {
  return std::ranges::all_of(
      text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

void write_line(std::string_view text, ByteSink& out) { out.append(text); }

void dispatch_line(LineType type, std::string_view text, LineSource& more,
                   ByteSink& out) {
  switch (type) {
    case LINE_PLAIN:
    case LINE_CONTROL:  // kept as it is: dropping it would lose a line
      write_line(text, out);
      break;
    case LINE_ISO2022KR:
      decode_iso2022kr_line(text, out);
      break;
    case LINE_QP:
      decode_qp_line(text, /*underscore_as_space=*/false, &more, out);
      break;
    case LINE_BASE64:
      decode_base64_line(text, out);
      break;
    case LINE_NOMSB:
      restore_nomsb_line(text, out);
      break;
    case LINE_HEADER_WORDS:
      decode_header_line(text, out);
      break;
  }
}

void LineLoop::filter_line(std::string_view text, LineSource& more, ByteSink& out) {
  if (is_blank_line(text)) {
    write_line(text, out);
    return;
  }
  const bool continuing = previous_type_ == LINE_BASE64;
  LineType type = classify_line(text);
  if (type == LINE_BASE64 && text.size() <= short_base64_line && !continuing)
    type = LINE_PLAIN;
  // Stripped Hangul is only a guess; it is acted on when asked for.
  if (!auto_nomsb_ && forced_ == LINE_PLAIN && type == LINE_NOMSB) type = LINE_PLAIN;
  if (forced_ != LINE_PLAIN && type != LINE_HEADER_WORDS) type = forced_;
  dispatch_line(type, text, more, out);
  previous_type_ = type;
}

void filter_lines(LineSource& lines, LineType forced, bool auto_nomsb, ByteSink& out) {
  LineLoop loop(forced, auto_nomsb);
  std::string_view line;
  while (lines.next_line(line)) loop.filter_line(line, lines, out);
}

}  // namespace ksmend
