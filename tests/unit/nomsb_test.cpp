/*
 * Checks the rule-based line detector looks_like_nomsb in two ways. A table fixes the answer for
 * lines at the edges of the rules, such as blanks, control bytes and a lead at the end of the
 * line. Random lines then compare the detector with a plain reference walk.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <random>

#include "classify/classify.h"
#include "reference/classify_reference.h"
#include "test_util.h"

namespace ksmend {
namespace {

using namespace std::string_view_literals;

struct Case {
  std::string_view name;
  // Views made from sv literals keep their full length, so the row with a NUL byte is tested to
  // its end.
  std::string_view line;
  bool expected;
  // GoogleTest finds this by argument lookup and prints the row's name instead of a dump of the
  // struct's bytes.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// 'GQ' is 0xC7D1 stripped, '1[' 0xB1DB, '>H' 0xBEC8, '3g' 0xB3E7,
// 'GO' 0xC7CF, '<<' 0xBCBC, '?d' 0xBFE4.
constexpr Case nomsb_cases[] = {
    {"five_pairs_in_one_word", "xx>H3gGO<<?d\n"sv, true},
    {"first_two_bytes_not_examined", ">H3gGO<<?d\n"sv, true},
    {"two_pairs", "xx GQ1[\n"sv, true},
    {"number_word_before_pairs", "xx 12 GQ1[\n"sv, true},
    {"single_pair_word", "ab GQ cd\n"sv, false},
    {"two_blanks_after_pair", "xx GQ1[  x\n"sv, false},
    {"pairs_inside_english_word", "xx aGQ1[b cd\n"sv, false},
    {"skip_set_then_newline_examined", "xx aGQ1[b\n"sv, false},
    {"skip_set_by_final_newline", "xx aGQ1[\n"sv, true},
    {"english", "hello world\n"sv, false},
    {"time", "12:30 meeting\n"sv, false},
    {"lead_before_blank_adds_nothing", "ab1 cd\n"sv, false},
    {"escaped_equals", "price 5=3D2\n"sv, true},
    {"high_byte", "xx GQ1[\xb0\n"sv, false},
    {"indented", "   xx GQ1[\n"sv, true},
    {"lead_with_control_behind", "xx G\x01 GQ1[\n"sv, true},
    {"lead_with_nul_behind", "xx G\0 GQ1[\n"sv, true},
    {"lead_is_last_byte", "xx GQ1[G"sv, true},
    {"empty", ""sv, false},
    {"three_pairs_win_before_blanks", "xx GQ1[>H  \n"sv, true},
};

class LooksLikeNomsb : public testing::TestWithParam<Case> {};

TEST_P(LooksLikeNomsb, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(looks_like_nomsb(c.line), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LooksLikeNomsb, testing::ValuesIn(nomsb_cases),
                         test::RowName());

// The detector skips stretches of ASCII at once; it must answer as the
// byte-by-byte walk does.
TEST(LooksLikeNomsb, MatchesByteByByteWalkOnRandomLines) {
  // "\tab" is a tab followed by the letters a and b. No byte here is above 0x7f; the high_byte row
  // covers that case.
  constexpr std::string_view alphabet = "GQ1[>H3g<?:.2 \tab\x01\x7f\n";
  test::RandomLines lines(alphabet, 0, 30, 1987);
  for (int i = 0; i < 200000; ++i) {
    const std::string line = lines.next();
    // ASSERT stops at the first difference, where EXPECT could report up to 200,000.
    ASSERT_EQ(looks_like_nomsb(line), reference::looks_like_nomsb_plain(line)) << line;
  }
}

}  // namespace
}  // namespace ksmend
