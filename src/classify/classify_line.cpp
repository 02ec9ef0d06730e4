#include <algorithm>
#include <cstddef>

#include "classify/classify.h"
#include "common/char_class.h"

namespace ksmend {

namespace {

bool is_designator_at(const char* s, std::size_t n, std::size_t p) {
  return p + 3 < n && s[p] == escape_byte && s[p + 1] == '$' &&
         s[p + 2] == ')' && s[p + 3] == 'C';
}

}  // namespace

// One left-to-right scan; the first decisive sign wins. The encoded-word
// count at a position looks at every '?' from two bytes ahead to the end of
// the line, so it can decide before a control byte that stands further
// right. Instead of rescanning, the number of '?' ahead is counted once at
// the first "=?" and kept current as the scan moves, which keeps the whole
// classification linear.
LineType classify_line(std::string_view text) noexcept {
  const char* s = text.data();
  const std::size_t n = text.size();

  std::size_t indent = 0;
  while (indent < n && is_blank(s[indent])) ++indent;

  std::size_t equals_count = 0;
  bool saw_3D = false;
  std::size_t question_total = 0;
  std::size_t questions_ahead = 0;  // '?' bytes at p + 2 and beyond
  std::size_t base64_count = 0;
  std::size_t run_length = 0;
  bool has_run = false;

  for (std::size_t p = indent; p < n; ++p) {
    const char c = s[p];
    if (is_control_char(c)) return LINE_CONTROL;
    if (is_designator_at(s, n, p)) return LINE_ISO2022KR;
    if (c == shift_out || c == shift_in) return LINE_ISO2022KR;
    if (c == '=') {
      ++equals_count;
      if (p + 5 < n) {
        if (!saw_3D) saw_3D = s[p + 1] == '3' && s[p + 2] == 'D';
        if (is_hex_digit(s[p + 1]) && is_hex_digit(s[p + 2]) &&
            s[p + 3] == '=' && is_hex_digit(s[p + 4]) &&
            is_hex_digit(s[p + 5]))
          return LINE_QP;
      }
      if (p + 1 < n && s[p + 1] == '?') {
        if (question_total == 0)
          questions_ahead = static_cast<std::size_t>(
              std::count(s + std::min(p + 2, n), s + n, '?'));
        question_total = 1;
      }
    }
    if (question_total != 0) {
      question_total += questions_ahead;
      if (question_total > 2) return LINE_HEADER_WORDS;
      if (p + 2 < n && s[p + 2] == '?') --questions_ahead;
    }
    if (is_base64_char(c)) ++base64_count;
    if (p > indent && !has_run && s[p - 1] == c) {
      if (++run_length > 3) has_run = true;
    } else {
      run_length = 0;
    }
  }

  if (indent == 0 && base64_count == n && !has_run) return LINE_BASE64;
  if (saw_3D || (n >= 2 && s[n - 2] == '=' && equals_count == 1))
    return LINE_QP;
  if (n >= 4 && s[n - 4] == '=' && is_hex_digit(s[n - 3]) &&
      is_hex_digit(s[n - 2]))
    return LINE_QP;
  if (has_run) return LINE_PLAIN;
  return looks_like_nomsb(text) ? LINE_NOMSB : LINE_PLAIN;
}

}  // namespace ksmend
