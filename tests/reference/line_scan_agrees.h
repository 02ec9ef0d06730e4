#ifndef KSMEND_TESTS_REFERENCE_LINE_SCAN_AGREES_H
#define KSMEND_TESTS_REFERENCE_LINE_SCAN_AGREES_H

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "classify/classify.h"
#include "classify/line_scan.h"
#include "common/line_source.h"
#include "line_loop/line_filter.h"
#include "vector/byte_tests.h"

namespace ksmend::reference {

// Where the lines and signs scan_lines gives for `text` first differ from
// the byte-by-byte judgement, or "" when they never do: the same lines,
// a sign where the scan stops at a byte other than '=', blank where every
// byte is, and for a line without such a sign the type the classifier's
// signs give.
inline std::string first_scan_disagreement(std::string_view text) {
  MemoryLines lines(text);
  std::string found;
  std::size_t seen = 0;
  const std::size_t count = scan_lines(text, [&](std::string_view got, const LineSigns& signs) {
    std::string_view want;
    if (!lines.next_line(want) || got.data() != want.data() || got.size() != want.size()) {
      found = "lines";
      return false;
    }
    ++seen;
    const bool sign = std::ranges::any_of(
        want, [](char c) { return c != '=' && vec::is_scan_sign(static_cast<vec::Byte>(c)); });
    if (signs.sign != sign) found = "sign";
    else if (signs.blank != is_blank_line(want)) found = "blank";
    else if (!sign && !signs.blank && signs.type != classify_line_by_signs(want))
      found = "type";
    if (!found.empty()) found += " of line " + std::to_string(seen);
    return found.empty();
  });
  std::string_view rest;
  if (found.empty() && (count != seen || lines.next_line(rest))) found = "line count";
  return found;
}

}  // namespace ksmend::reference

#endif
