/*
 * Checks restore_nomsb_line, the reader that works by byte-pair rules, against a table of stripped
 * lines and the exact bytes expected back. Each row runs as a test of its own.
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

// A restored pair gets 0x80 added to both bytes: 'G' 'Q' (47 51) becomes C7 D1. "12" stays because
// both bytes are numeric, "3D" has only one and is read. Pairs are taken from the left: "1AB"
// gives "1A" and leaves B.
constexpr Case restore_cases[] = {
    {"two_syllables", "GQ1[\n"sv, "\xc7\xd1\xb1\xdb\n"sv},
    {"space_between", "GQ 1[\n"sv, "\xc7\xd1 \xb1\xdb\n"sv},
    {"time_kept", "12:30\n"sv, "12:30\n"sv},
    {"decimal_kept", "1.5\n"sv, "1.5\n"sv},
    {"xml_kept", "<?xml\n"sv, "<?xml\n"sv},
    {"one_numeric_byte", "3D\n"sv, "\xb3\xc4\n"sv},
    {"english_pairs_restored", "Hello World\n"sv, "\xc8\xe5llo World\n"sv},
    {"control_second_byte", "A\x01\n"sv, "A\x01\n"sv},
    {"nul_second_byte", "A\0B\n"sv, "A\0B\n"sv},
    {"high_second_byte", "A\xb0\n"sv, "A\xb0\n"sv},
    {"del_second_byte", "A\x7f\n"sv, "A\x7f\n"sv},
    {"lead_is_last_byte", "A"sv, "A"sv},
    {"strictly_left_to_right", "1AB\n"sv, "\xb1\xc1" "B\n"sv},
    {"empty", ""sv, ""sv},
};

class RestoreNomsb : public testing::TestWithParam<Case> {};

TEST_P(RestoreNomsb, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(decoded(restore_nomsb_line, c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreNomsb, testing::ValuesIn(restore_cases),
                         test::RowName());

}  // namespace
}  // namespace ksmend
