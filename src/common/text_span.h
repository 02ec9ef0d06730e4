#ifndef KSMEND_COMMON_TEXT_SPAN_H
#define KSMEND_COMMON_TEXT_SPAN_H

#include <cstddef>
#include <string_view>

#include "common/char_class.h"

namespace ksmend {

// A stretch of a text, by offsets into it.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;

  [[nodiscard]] std::string_view of(std::string_view text) const { return text.substr(begin, end - begin); }
};

// The stretch of `text` from `begin` to `end` without the blanks and line
// ends around it, and without one pair of double quotes around what is
// left: a display name as it is written.
constexpr TextSpan unquoted_span(std::string_view text, std::size_t begin, std::size_t end) {
  while (begin < end && is_blank_or_line_end(text[begin])) ++begin;
  while (end > begin && is_blank_or_line_end(text[end - 1])) --end;
  if (end - begin >= 2 && text[begin] == '"' && text[end - 1] == '"') {
    ++begin;
    --end;
  }
  return {begin, end};
}

}  // namespace ksmend

#endif
