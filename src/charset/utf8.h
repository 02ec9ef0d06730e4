#ifndef KSMEND_CHARSET_UTF8_H
#define KSMEND_CHARSET_UTF8_H

#include <cstddef>
#include <string_view>

namespace ksmend {

// True when the text is well-formed UTF-8: shortest forms only, no
// surrogates, nothing above U+10FFFF. Pure ASCII (NUL included) is.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// The length of the well-formed UTF-8 character that `text` starts with
// (1 for ASCII), or 0 where it starts with none.
[[nodiscard]] std::size_t utf8_length(std::string_view text) noexcept;

}  // namespace ksmend

#endif
