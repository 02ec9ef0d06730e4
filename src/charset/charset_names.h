#ifndef KSMEND_CHARSET_CHARSET_NAMES_H
#define KSMEND_CHARSET_CHARSET_NAMES_H

#include <string>
#include <string_view>

namespace ksmend {

// How the bytes of a named charset reach UTF-8.
enum class CharsetFamily {
  utf8,       // already UTF-8
  cp949,      // EUC-KR and its aliases: the CP949 table
  iso2022kr,  // ISO-2022-KR: shifted to CP949 first
  other,      // any other name: iconv(3), if it knows it
};

// The name without an RFC 2231 language suffix ("euc-kr*ko" -> "euc-kr").
[[nodiscard]] std::string_view charset_without_language(std::string_view name) noexcept;

// The family of a charset name, compared without regard to case.
[[nodiscard]] CharsetFamily charset_family(std::string_view name) noexcept;

}  // namespace ksmend

#endif
