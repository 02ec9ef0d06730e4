#include <algorithm>
#include <cstddef>
#include <optional>

#include "classify/classify.h"
#include "common/byte_scan.h"
#include "common/char_class.h"
#include "vector/byte_tests.h"
#include "vector/kernels.h"

namespace ksmend {

namespace {

using vec::kernels;

// The kernels' byte tests must answer as the byte classes do, for every byte.
constexpr bool kernel_tests_agree_with_classes() {
  for (unsigned c = 0; c < 256; ++c) {
    const auto b = static_cast<Byte>(c);
    const char ch = static_cast<char>(c);
    if (vec::is_base64_line_byte(b) != is_base64_char(ch)) return false;
    // Every byte that can decide the scan must be looked at.
    const bool decides = is_control_char(ch) || ch == escape_byte || ch == shift_out ||
                         ch == shift_in || ch == '=';
    if (decides && !vec::is_scan_sign(b)) return false;
    if (vec::is_ks_lead(b) != is_ks_lead(ch)) return false;
    if (vec::is_numeric_context(b) != is_numeric_context(ch)) return false;
  }
  return true;
}
static_assert(kernel_tests_agree_with_classes());

bool is_designator_at(const char* s, std::size_t n, std::size_t p) {
  return p + 3 < n && s[p] == escape_byte && s[p + 1] == '$' && s[p + 2] == ')' &&
         s[p + 3] == 'C';
}

// The scan goes left to right and the first decisive sign wins. Only
// control bytes, escape, the shift bytes and '=' can be such a sign, so the
// scan skips blocks without them.
//
// Encoded words: from the first "=?" on, every position adds the number of
// '?' bytes from two positions ahead to the end of the line, and the line
// carries encoded words once that total exceeds 2. The total is 1 plus
// that count at the "=?" itself; one position later the count can only
// have fallen by the '?' right behind "=?". So the line has encoded words
// exactly when two '?' follow the first "=?" (beyond its own), or one that
// is not right behind it; and since the count never grows, a later "=?"
// cannot change the answer. Both cases fall at the "=?" or at its '?',
// before any sign further right. With `whole_line`, the tests on the
// whole line behind the scan follow.
template <bool whole_line>
std::optional<LineType> classify_by_signs(std::string_view text) noexcept {
  const char* s = text.data();
  const Byte* u = bytes_of(s);
  const std::size_t n = text.size();

  std::size_t indent = 0;
  while (indent < n && is_blank(s[indent])) ++indent;

  std::size_t equals_count = 0;
  bool saw_3D = false;
  bool saw_word_opener = false;

  // Most lines hold no sign at all: the kernel skips to the next one.
  for (std::size_t p = indent; (p += kernels().find_scan_sign(u + p, n - p)) < n; ++p) {
    const char c = s[p];
    if (is_control_char(c)) return LINE_CONTROL;
    if (is_designator_at(s, n, p)) return LINE_ISO2022KR;
    if (c == shift_out || c == shift_in) return LINE_ISO2022KR;
    if (c != '=') continue;
    ++equals_count;
    if (p + 5 < n) {
      if (!saw_3D) saw_3D = s[p + 1] == '3' && s[p + 2] == 'D';
      if (is_hex_digit(s[p + 1]) && is_hex_digit(s[p + 2]) && s[p + 3] == '=' &&
          is_hex_digit(s[p + 4]) && is_hex_digit(s[p + 5]))
        return LINE_QP;
    }
    if (!saw_word_opener && p + 1 < n && s[p + 1] == '?') {
      saw_word_opener = true;
      const std::size_t from = std::min(p + 2, n);
      const auto questions = std::count(s + from, s + n, '?');
      const bool right_behind = from < n && s[from] == '?';
      if (questions >= 2 || (questions == 1 && !right_behind)) return LINE_HEADER_WORDS;
    }
  }
  if constexpr (!whole_line) return std::nullopt;

  const bool has_run = kernels().has_run_of_five(u + indent, n - indent);
  if (indent == 0 && !has_run && kernels().find_not_base64(u, n) == n) return LINE_BASE64;
  if (saw_3D || (n >= 2 && s[n - 2] == '=' && equals_count == 1)) return LINE_QP;
  if (n >= 4 && s[n - 4] == '=' && is_hex_digit(s[n - 3]) && is_hex_digit(s[n - 2]))
    return LINE_QP;
  if (has_run) return LINE_PLAIN;
  return std::nullopt;
}

}  // namespace

std::optional<LineType> classify_line_by_signs(std::string_view text) noexcept {
  return classify_by_signs<true>(text);
}

std::optional<LineType> classify_line_by_first_sign(std::string_view text) noexcept {
  return classify_by_signs<false>(text);
}

LineType classify_line(std::string_view text) noexcept {
  if (const auto type = classify_line_by_signs(text)) return *type;
  return looks_like_nomsb(text) ? LINE_NOMSB : LINE_PLAIN;
}

}  // namespace ksmend
