#include "mime/address_field.h"

#include <algorithm>
#include <array>

#include "common/char_class.h"
#include "mime/header_values.h"
#include "nomsb/identifiers.h"

namespace ksmend {

namespace {

// The name before an address: blanks trimmed, quotes taken off, never
// across a line end; a stretch of blanks alone is no name.
void add_name(std::string_view text, std::size_t begin, std::size_t end, std::vector<TextSpan>& names) {
  const TextSpan name = unquoted_span(text, begin, end);
  std::size_t from = name.begin;
  for (std::size_t k = name.begin; k <= name.end; ++k) {
    if (k == name.end || text[k] == '\r' || text[k] == '\n') {
      std::size_t b = from;
      std::size_t e = k;
      while (b < e && is_blank_or_line_end(text[b])) ++b;
      while (e > b && is_blank_or_line_end(text[e - 1])) --e;
      if (e > b) names.push_back({b, e});
      from = k + 1;
    }
  }
}

}  // namespace

// A display name is the text before "<address>". The address is found by
// its shape rather than by the first '<': a name whose 8th bits were
// stripped is full of '<', '>', '"', '(' and ',' (trail bytes 0xBC, 0xBE,
// 0xA2, 0xA8, 0xAC). The name begins after the address before it, or after
// a bare address and its ','.
std::vector<TextSpan> display_names(std::string_view text) {
  std::vector<TextSpan> names;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return names;
  std::size_t start = colon + 1;  // where the next name may begin
  std::size_t i = start;
  while (i < text.size()) {
    const std::size_t open = text.find('<', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('>', open);
    if (close == std::string_view::npos) break;
    if (!is_mail_address(text.substr(open + 1, close - open - 1))) {
      i = open + 1;
      continue;
    }
    // Bare addresses before this one, each ended by ',', are no name.
    std::size_t name_begin = start;
    for (std::size_t comma = text.find(',', start); comma < open; comma = text.find(',', comma + 1)) {
      if (is_mail_address(trim_blanks(text.substr(name_begin, comma - name_begin)))) name_begin = comma + 1;
    }
    add_name(text, name_begin, open, names);
    // The next name begins after this address and its ','.
    start = close + 1;
    while (start < text.size() && (is_blank_or_line_end(text[start]) || text[start] == ',')) ++start;
    i = start;
  }
  return names;
}

}  // namespace ksmend
