/*
 * Turns the counters of a filter run into a text table, one row to a counter, padded so that the
 * numbers end in one column.
 */
#include "filter/stats.h"

#include <string_view>

namespace ksmend {

namespace {

void row(std::string& out, std::string_view label, std::uint64_t value) {
  const std::string number = std::to_string(value);
  constexpr std::size_t width = 36;
  out.append(label);
  const std::size_t used = label.size() + number.size();
  // At least one space parts label and number; without the test the unsigned subtraction would
  // wrap on a long row. "lines read" with 1234 uses 14 characters and gets 22 spaces.
  out.append(used < width ? width - used : 1, ' ');
  out.append(number).push_back('\n');
}

}  // namespace

std::string format_stats(const FilterStats& stats, std::uint64_t bytes_written) {
  const auto& by_type = stats.lines_by_type;
  std::string out = "ksmend statistics\n";
  row(out, "lines read", stats.lines_read);
  row(out, "  blank", stats.blank_lines);
  row(out, "  plain", by_type[LINE_PLAIN]);
  row(out, "  control", by_type[LINE_CONTROL]);
  row(out, "  quoted-printable", by_type[LINE_QP]);
  row(out, "  joined by soft line breaks", stats.joined_lines);
  row(out, "  base64", by_type[LINE_BASE64]);
  row(out, "  iso-2022-kr", by_type[LINE_ISO2022KR]);
  row(out, "  nomsb restored", by_type[LINE_NOMSB]);
  row(out, "  header words", by_type[LINE_HEADER_WORDS]);
  row(out, "bytes read", stats.bytes_read);
  row(out, "bytes written", bytes_written);
  return out;
}

}  // namespace ksmend
