/*
 * Tests byte predicates from a table: one loop runs each row's function over bytes it must accept,
 * then over bytes it must refuse.
 */
#include "common/char_class.h"

#include <gtest/gtest.h>

#include <string_view>

namespace ksmend {
namespace {

using namespace std::string_view_literals;

// Bytes of each class, written out, and bytes just outside it.
struct Case {
  const char* name;
  bool (*test)(char);
  std::string_view members;
  // For ks_lead, '/' and 'I' sit just outside 0x30 to 0x48, and 0xb0 and 0xc8 are its ends with
  // the high bit set.
  std::string_view outsiders;
};

// The sv suffix keeps the NULs: a plain literal starting with \0 would become an empty view and
// test nothing.
const Case class_cases[] = {
    {"control", is_control_char,
     "\0\x01\x02\x07\x08\x0b\x0c\x10\x1a\x1c\x1f\x7f"sv,
     "\t\n\r\x0e\x0f\x1b \x80\xff"sv},
    {"base64", is_base64_char, "AZaz09+/=\r\n"sv, " -_.\t\0\x80\xc7"sv},
    {"numeric_context", is_numeric_context, "0123456789./:<?"sv, "aA-=>;,_ \n\xb0"sv},
    {"ks_lead", is_ks_lead, "0189:;<=>?@AGH"sv, "/IJaz \xb0\xc8"sv},
    {"hex_digit", is_hex_digit, "0123456789abcdefABCDEF"sv, "gG/:@`\xc1"sv},
    {"blank", is_blank, " \t"sv, "\n\r\x0b\x0c\xa0"sv},
};

TEST(CharClass, MembersAndOutsiders) {
  for (const Case& c : class_cases) {
    // The cast prints unprintable bytes as numbers, negative from 0x80 up where char is signed.
    for (const char b : c.members) EXPECT_TRUE(c.test(b)) << c.name << " " << int(b);
    for (const char b : c.outsiders) EXPECT_FALSE(c.test(b)) << c.name << " " << int(b);
  }
}

}  // namespace
}  // namespace ksmend
