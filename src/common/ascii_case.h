#ifndef KSMEND_COMMON_ASCII_CASE_H
#define KSMEND_COMMON_ASCII_CASE_H

#include <algorithm>
#include <string_view>

// Comparisons of names that mail writes in any case (header fields,
// charsets, parameters): ASCII letters only are folded.
namespace ksmend {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// True when the two are equal without regard to ASCII case.
constexpr bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// True when `text` starts with `prefix`, without regard to ASCII case.
constexpr bool starts_with_name(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && same_name(text.substr(0, prefix.size()), prefix);
}

}  // namespace ksmend

#endif
