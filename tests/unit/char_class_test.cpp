#include "common/char_class.h"

#include <gtest/gtest.h>

namespace ksmend {
namespace {

TEST(CharClass, ControlBytesAreStrayC0AndDelButNotTextControls) {
  for (int c = 0; c < 256; ++c) {
    const bool expected = (c < 0x20 || c == 0x7f) && c != '\t' && c != '\n' &&
                          c != '\r' && c != 0x0e && c != 0x0f && c != 0x1b;
    EXPECT_EQ(is_control_char(static_cast<char>(c)), expected) << c;
  }
}

TEST(CharClass, HighBytesBelongToNoClass) {
  for (int c = 0x80; c < 256; ++c) {
    const auto b = static_cast<char>(c);
    EXPECT_FALSE(is_digit(b) || is_hex_digit(b) || is_blank(b) || is_base64_char(b) ||
                 is_numeric_context(b) || is_ks_lead(b))
        << c;
  }
}

TEST(CharClass, NumericContextAndLeadRange) {
  for (const char c : std::string_view("0123456789./:<?")) EXPECT_TRUE(is_numeric_context(c)) << c;
  for (const char c : std::string_view("aA-=>;,_ \n")) EXPECT_FALSE(is_numeric_context(c)) << c;
  EXPECT_FALSE(is_ks_lead('/'));
  EXPECT_TRUE(is_ks_lead('0'));
  EXPECT_TRUE(is_ks_lead('H'));
  EXPECT_FALSE(is_ks_lead('I'));
}

TEST(CharClass, HexValues) {
  EXPECT_EQ(hex_value('0'), 0U);
  EXPECT_EQ(hex_value('9'), 9U);
  EXPECT_EQ(hex_value('a'), 10U);
  EXPECT_EQ(hex_value('F'), 15U);
}

}  // namespace
}  // namespace ksmend
