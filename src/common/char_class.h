#ifndef KSMEND_COMMON_CHAR_CLASS_H
#define KSMEND_COMMON_CHAR_CLASS_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

// Byte classes used by the classifier and the decoders. All of them are
// ASCII-only: bytes 0x80 and above belong to no class. Each is a 256-entry
// table so a test costs one load whatever the byte.
namespace ksmend {

constexpr char escape_byte = '\x1b';
constexpr char shift_out = '\x0e';
constexpr char shift_in = '\x0f';

namespace detail {

enum : std::uint16_t {
  cls_digit = 1U << 0,
  cls_upper = 1U << 1,
  cls_lower = 1U << 2,
  cls_hex = 1U << 3,
  cls_blank = 1U << 4,    // space or TAB
  cls_control = 1U << 5,  // stray control byte, NUL included
  cls_base64 = 1U << 6,   // Base64 alphabet, '=', CR and LF
  cls_numeric = 1U << 7,  // digit or one of . / : < ?
  cls_ks_lead = 1U << 8,  // '0'..'H': a Hangul lead byte without its 8th bit
};

constexpr std::uint16_t classes_of(unsigned c) {
  std::uint16_t m = 0;
  const bool digit = c >= '0' && c <= '9';
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  if (digit) m |= cls_digit | cls_hex | cls_numeric;
  if (upper) m |= cls_upper;
  if (lower) m |= cls_lower;
  if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) m |= cls_hex;
  if (c == ' ' || c == '\t') m |= cls_blank;
  // TAB, LF, CR, SO, SI and ESC are text in mail; every other C0 byte and
  // DEL is a stray control byte. NUL is one too: it is data, not an end.
  if ((c < 0x20 || c == 0x7f) && c != '\t' && c != '\n' && c != '\r' &&
      c != 0x0e && c != 0x0f && c != 0x1b)
    m |= cls_control;
  if (digit || upper || lower || c == '+' || c == '/' || c == '=' ||
      c == '\r' || c == '\n')
    m |= cls_base64;
  if (c == '.' || c == '/' || c == ':' || c == '<' || c == '?')
    m |= cls_numeric;
  if (c >= 0x30 && c <= 0x48) m |= cls_ks_lead;
  return m;
}

constexpr std::array<std::uint16_t, 256> make_class_table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = classes_of(c);
  return t;
}

inline constexpr std::array<std::uint16_t, 256> class_table = make_class_table();

constexpr bool has(char c, std::uint16_t cls) {
  return (class_table[static_cast<unsigned char>(c)] & cls) != 0;
}

// How the classes relate, checked over all 256 bytes: bytes 0x80 and above
// belong to none; hex digits and digits are Base64; digits are numeric
// context; a control byte is never a blank or Base64.
constexpr bool classes_are_consistent() {
  for (unsigned c = 0; c < 256; ++c) {
    const std::uint16_t m = class_table[c];
    if (c >= 0x80 && m != 0) return false;
    if ((m & cls_hex) != 0 && (m & cls_base64) == 0) return false;
    if ((m & cls_digit) != 0 && (m & cls_numeric) == 0) return false;
    if ((m & cls_control) != 0 && (m & (cls_blank | cls_base64)) != 0) return false;
  }
  return true;
}
static_assert(classes_are_consistent());

}  // namespace detail

constexpr bool is_digit(char c) { return detail::has(c, detail::cls_digit); }
constexpr bool is_upper(char c) { return detail::has(c, detail::cls_upper); }
constexpr bool is_lower(char c) { return detail::has(c, detail::cls_lower); }
constexpr bool is_alnum(char c) {
  return detail::has(c, detail::cls_digit | detail::cls_upper | detail::cls_lower);
}
constexpr bool is_hex_digit(char c) { return detail::has(c, detail::cls_hex); }
// A hex digit as encoders write escapes: digits and upper-case letters.
constexpr bool is_upper_hex_digit(char c) { return is_hex_digit(c) && !(c >= 'a' && c <= 'f'); }
constexpr bool is_blank(char c) { return detail::has(c, detail::cls_blank); }
constexpr bool is_control_char(char c) {
  return detail::has(c, detail::cls_control);
}
constexpr bool is_base64_char(char c) {
  return detail::has(c, detail::cls_base64);
}
// A space, TAB, carriage return or line feed: all a blank line holds.
constexpr bool is_blank_or_line_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when every byte is a space, TAB, carriage return or line feed; an
// empty text is blank.
constexpr bool is_blank_line(std::string_view text) noexcept {
  return std::ranges::all_of(text, is_blank_or_line_end);
}

// The text without blanks and line ends at either end.
constexpr std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank_or_line_end(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank_or_line_end(text.back())) text.remove_suffix(1);
  return text;
}

// The line end of a line: "\r\n", "\n" or nothing; a literal, which
// outlives the line.
constexpr std::string_view line_end_of(std::string_view line) {
  if (line.ends_with("\r\n")) return "\r\n";
  if (line.ends_with('\n')) return "\n";
  return {};
}

// The line without the carriage returns and line feeds at its end.
constexpr std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// A byte pair of which both bytes are numeric-context is a number or a
// time, never a stripped Hangul syllable.
constexpr bool is_numeric_context(char c) {
  return detail::has(c, detail::cls_numeric);
}
// '0'..'H' are the Hangul lead bytes 0xB0..0xC8 with the 8th bit stripped.
constexpr bool is_ks_lead(char c) { return detail::has(c, detail::cls_ks_lead); }

// The 6-bit value of each Base64 letter, and `other` for every other byte.
constexpr std::array<std::uint8_t, 256> make_base64_values(std::uint8_t other) {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = other;
  for (unsigned c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'A');
  for (unsigned c = 'a'; c <= 'z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 26);
  for (unsigned c = '0'; c <= '9'; ++c) t[c] = static_cast<std::uint8_t>(c - '0' + 52);
  t['+'] = 62;
  t['/'] = 63;
  return t;
}

// The upper-case hex digit of a value 0..15, as escapes are written.
constexpr char hex_digit_upper(unsigned v) { return "0123456789ABCDEF"[v & 0xfU]; }

}  // namespace ksmend

#endif
