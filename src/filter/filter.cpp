#include "filter/filter.h"

#include <algorithm>

#include "classify/classify.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

// A line that looks like Base64 and is at most this long, its line end
// included, is taken for Base64 only when it continues a Base64 block:
// "Hello" is Base64 by its bytes alone.
constexpr std::size_t short_base64_line = 49;

// Counts every line handed out, also those a soft line break pulls in.
class CountingLines final : public LineSource {
 public:
  CountingLines(LineSource& lines, FilterStats& stats) : lines_(lines), stats_(stats) {}
  bool next_line(std::string_view& line) override {
    if (!lines_.next_line(line)) return false;
    ++stats_.lines_read;
    stats_.bytes_read += line.size();
    return true;
  }

 private:
  LineSource& lines_;
  FilterStats& stats_;
};

}  // namespace

bool is_blank_line(std::string_view text) noexcept {
  return std::ranges::all_of(
      text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

void write_line(std::string_view text, ByteSink& out) { out.append(text); }

void dispatch_line(LineType type, std::string_view text, LineSource& more, ByteSink& out) {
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

LineFilter::LineFilter(const FilterOptions& options) : options_(options) {}

LineType LineFilter::settle_type(std::string_view text) const {
  // The detector's answer only matters with -a and nothing forced; it is
  // not asked otherwise.
  const bool use_detector = options_.auto_nomsb && !options_.forced;
  LineType type = LINE_PLAIN;
  if (const auto decided = classify_line_by_signs(text))
    type = *decided;
  else if (use_detector && looks_like_nomsb(text))
    type = LINE_NOMSB;

  const bool continuing = previous_type_ == LINE_BASE64;
  if (type == LINE_BASE64 && text.size() <= short_base64_line && !continuing) type = LINE_PLAIN;
  if (options_.forced && type != LINE_HEADER_WORDS) type = *options_.forced;
  return type;
}

void LineFilter::filter_line(std::string_view text, LineSource& more, ByteSink& out) {
  if (is_blank_line(text)) {
    write_line(text, out);
    ++stats_.blank_lines;
    return;
  }
  const LineType type = settle_type(text);
  dispatch_line(type, text, more, out);
  ++stats_.lines_by_type[type];
  previous_type_ = type;
}

FilterStats filter_lines(LineSource& lines, const FilterOptions& options, ByteSink& out) {
  FilterStats read;
  CountingLines counted(lines, read);
  LineFilter filter(options);
  std::string_view line;
  while (!out.failed() && counted.next_line(line)) {
    const std::uint64_t before = read.lines_read;
    filter.filter_line(line, counted, out);
    read.joined_lines += read.lines_read - before;
  }
  FilterStats stats = filter.stats();
  stats.lines_read = read.lines_read;
  stats.bytes_read = read.bytes_read;
  stats.joined_lines = read.joined_lines;
  return stats;
}

}  // namespace ksmend
