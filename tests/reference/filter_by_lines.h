#ifndef KSMEND_TESTS_REFERENCE_FILTER_BY_LINES_H
#define KSMEND_TESTS_REFERENCE_FILTER_BY_LINES_H

#include <string>
#include <string_view>

#include "common/byte_sink.h"
#include "common/line_source.h"
#include "line_loop/line_filter.h"

namespace ksmend::reference {

// What the line filter writes and counts taking a text's lines one at a
// time, the way the texts it takes at once must agree with.
struct ByLines {
  std::string output;
  FilterStats stats;  // lines_read: every line
};

inline ByLines filter_by_lines(std::string_view text, const FilterOptions& options) {
  LineFilter filter(options);
  ByteSink out;
  MemoryLines lines(text);
  std::string_view line;
  std::uint64_t count = 0;
  while (lines.next_line(line)) {
    filter.filter_line(line, out);
    ++count;
  }
  filter.finish(out);
  ByLines result{.output = std::string(out.view()), .stats = filter.stats()};
  result.stats.lines_read = count;
  return result;
}

// Whether two runs counted the same lines the same way.
inline bool same_counts(const FilterStats& a, const FilterStats& b) {
  return a.lines_read == b.lines_read && a.lines_by_type == b.lines_by_type &&
         a.blank_lines == b.blank_lines && a.joined_lines == b.joined_lines &&
         a.mime_declarations == b.mime_declarations;
}

}  // namespace ksmend::reference

#endif
