#ifndef KSMEND_TESTS_REFERENCE_CP949_REFERENCE_H
#define KSMEND_TESTS_REFERENCE_CP949_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "charset/cp949.h"

namespace ksmend::reference {

// CP949 to UTF-8 walked byte by byte: a pair that is a character becomes
// its UTF-8 form, eight bytes of jamo that spell a syllable become it,
// every other byte stays. The oracle for the block-wise converter.
inline std::string cp949_to_utf8_plain(const Cp949Table& table, std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (const auto s = jamo_syllable(text.substr(i, 8))) {
      out.push_back(static_cast<char>(0xe0U | (*s >> 12)));
      out.push_back(static_cast<char>(0x80U | (*s >> 6 & 0x3fU)));
      out.push_back(static_cast<char>(0x80U | (*s & 0x3fU)));
      i += 8;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    const std::uint32_t u =
        i + 1 < text.size() ? table.lookup(c, static_cast<unsigned char>(text[i + 1])) : 0;
    if (u == 0) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    for (std::uint32_t k = 0; k < (u >> 24 & 3U); ++k)
      out.push_back(static_cast<char>(u >> (8 * k) & 0xffU));
    i += 2;
  }
  return out;
}

}  // namespace ksmend::reference

#endif
