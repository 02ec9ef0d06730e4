/*
 * Checks the ISO-2022-KR line decoder byte for byte: each table row decodes one line, and a last
 * test sends two lines to the same sink to see whether shift state carries over.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "decode/decode.h"
#include "test_util.h"

namespace ksmend {
namespace {

using namespace std::string_view_literals;
using test::decoded;

using Case = test::DecodeCase;

// Between 0x0e and 0x0f a byte has its top bit flipped, not merely set: 'G' 0x47 becomes 0xc7, but
// 0xc7 becomes 0x47. Spaces and line ends are exempt. Literals are split where a hex escape would
// swallow the next letter.
constexpr Case iso_cases[] = {
    {"designator_dropped", "\x1b$)C\n"sv, "\n"sv},
    {"shifted_run", "ab\x0eGQ1[\x0f" "cd\n"sv, "ab\xc7\xd1\xb1\xdb" "cd\n"sv},
    {"blanks_and_line_ends_keep_value", "\x0eGQ 1[\r\n"sv, "\xc7\xd1 \xb1\xdb\r\n"sv},
    {"incomplete_designator", "x\x1b$)\n"sv, "x\x1b$)\n"sv},
    {"designator_dropped_while_shifted", "\x0e\x1b$)C GQ\n"sv, " \xc7\xd1\n"sv},
    {"shift_bytes_dropped", "\x0e" "A\x0e\x0f" "B\n"sv, "\xc1" "B\n"sv},
    {"high_byte_loses_bit", "\x0e\xc7\n"sv, "\x47\n"sv},
    {"nul_while_shifted", "\x0e\0\n"sv, "\x80\n"sv},
    {"nul_unshifted", "a\0\n"sv, "a\0\n"sv},
    {"ends_shifted", "\x0eGQ"sv, "\xc7\xd1"sv},
    {"empty", ""sv, ""sv},
};

class Iso2022Kr : public testing::TestWithParam<Case> {};

TEST_P(Iso2022Kr, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(decoded(decode_iso2022kr_line, c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Iso2022Kr, testing::ValuesIn(iso_cases),
                         test::RowName());

// The first line never shifts back, yet the second "GQ" stays ASCII.
TEST(Iso2022Kr, EveryLineStartsUnshifted) {
  ByteSink out;
  decode_iso2022kr_line("\x0eGQ\n", out);
  decode_iso2022kr_line("GQ\n", out);
  EXPECT_EQ(out.view(), "\xc7\xd1\nGQ\n");
}

}  // namespace
}  // namespace ksmend
