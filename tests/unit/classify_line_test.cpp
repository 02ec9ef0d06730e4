#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "classify/classify.h"
#include "reference/classify_reference.h"
#include "reference/line_scan_agrees.h"
#include "test_util.h"

namespace ksmend {
namespace {

using namespace std::string_view_literals;

struct Case {
  std::string_view name;
  std::string_view line;
  LineType expected;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

constexpr Case classify_cases[] = {
    // Base64 by its bytes; the line loop decides about short ones.
    {"letters_only", "Hello\n"sv, LINE_BASE64},
    {"base64_before_soft_break", "abc=\n"sv, LINE_BASE64},
    {"one_byte_without_newline", "x"sv, LINE_BASE64},
    {"indented_cannot_be_base64", "  SGVsbG8=\n"sv, LINE_QP},
    // Quoted-Printable signs.
    {"escape_pairs", "=A1=B2=C3\n"sv, LINE_QP},
    {"escape_pairs_lower_case", "x=c7=d1\n"sv, LINE_QP},
    {"equals_3D_with_five_bytes_behind", "price 5=3D22\n"sv, LINE_QP},
    {"equals_3D_with_four_bytes_behind", "price 5=3D2\n"sv, LINE_NOMSB},
    {"ends_in_escape", "  caf=E9\n"sv, LINE_QP},
    {"soft_break_with_one_equals", "some text=\n"sv, LINE_QP},
    {"soft_break_with_two_equals", "a=b text=\n"sv, LINE_PLAIN},
    // Runs of five equal bytes.
    {"dashes", "-----\n"sv, LINE_PLAIN},
    {"base64_alphabet_with_run", "AAAAAAAA\n"sv, LINE_PLAIN},
    {"four_equal_is_no_run", "AAAAb\n"sv, LINE_BASE64},
    {"indent_does_not_count_to_run", "     xx GQ1[\n"sv, LINE_NOMSB},
    // Control bytes; NUL is one.
    {"form_feed", "a\fb\n"sv, LINE_CONTROL},
    {"nul_inside", "ab\0cd\n"sv, LINE_CONTROL},
    {"nul_first", "\0abc\n"sv, LINE_CONTROL},
    {"del", "ab\x7f\n"sv, LINE_CONTROL},
    // ISO-2022-KR.
    {"designator", "\x1b$)C\n"sv, LINE_ISO2022KR},
    {"designator_cut_short", "ab\x1b$)\n"sv, LINE_PLAIN},
    {"shift_bytes", "a\x0e" "b\x0f\n"sv, LINE_ISO2022KR},
    // Encoded words.
    {"subject_word", "Subject: =?EUC-KR?B?x?=\n"sv, LINE_HEADER_WORDS},
    {"question_three_behind_counted_twice", "x =?a?b\n"sv, LINE_HEADER_WORDS},
    {"question_right_behind", "x =??b\n"sv, LINE_NOMSB},
    {"no_question_behind", "see =?\n"sv, LINE_PLAIN},
    // The first decisive sign from the left wins; at one position the
    // encoded-word count looks ahead to the end of the line.
    {"word_count_before_later_control", "a =?x?y\f\n"sv, LINE_HEADER_WORDS},
    {"word_count_before_later_escapes", "=?a?b?=41=42\n"sv, LINE_HEADER_WORDS},
    {"control_before_word", "\f=?a?b?c\n"sv, LINE_CONTROL},
    {"escapes_before_word", "=41=42 =?a?b?c\n"sv, LINE_QP},
    // Stripped Hangul and English.
    {"stripped_hangul", "xx GQ1[ >H3g\n"sv, LINE_NOMSB},
    {"english", "hello world\n"sv, LINE_PLAIN},
    {"high_bytes", "\xc7\xd1\xb1\xdb text\n"sv, LINE_PLAIN},
};

class ClassifyLine : public testing::TestWithParam<Case> {};

TEST_P(ClassifyLine, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(classify_line(c.line), c.expected);
  // The scan's first sign alone, where it finds one, is the answer; the
  // types only a sign gives need one.
  if (const auto first = classify_line_by_first_sign(c.line))
    EXPECT_EQ(*first, c.expected);
  else
    EXPECT_TRUE(c.expected != LINE_CONTROL && c.expected != LINE_ISO2022KR &&
                c.expected != LINE_HEADER_WORDS);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassifyLine, testing::ValuesIn(classify_cases),
                         test::RowName());

TEST(ClassifyLine, EncodedWordCountMatchesRescanOnListedShapes) {
  constexpr std::string_view lines[] = {
      "x =?a?b\n", "x =??b\n",      "=??\n",          "=???\n",        "=?\n",
      "a=?b?c?d\n", "=?ab?\f\n",    "=?a?\f?\n",      "=?=?\n",        "=?=?=?\n",
      "? ? =?\n",  "=?xxxxxxx?\n", "=?x?\x0e\n",     "=??" "=?\f\n",     "=?a\fb?c?\n",
  };
  for (const auto line : lines)
    EXPECT_EQ(classify_line(line), reference::classify_by_rescanning(line)) << line;
}

TEST(ClassifyLine, EncodedWordCountMatchesRescanOnRandomLines) {
  constexpr std::string_view alphabet = "=??" "=?ab 3D1G\f\x0e\x1b$)C\n";
  test::RandomLines lines(alphabet, 1, 24, 20261213);
  for (int i = 0; i < 200000; ++i) {
    const std::string line = lines.next();
    ASSERT_EQ(classify_line(line), reference::classify_by_rescanning(line)) << line;
  }
}

// Texts of many lines, judged from block masks and byte by byte: lines
// across blocks and at every offset, indents, runs of blanks and of line
// ends, Base64 lines, signs, and a last line with no line end.
TEST(LineScan, MasksJudgeAsTheBytesDo) {
  constexpr std::string_view pieces[] = {
      "\n", " ", "\t", "\r", "     ", "\n\n\n\n\n", "aaaaa", "SGVsbG8gd29ybGQ", "+/",
      "=", "=3D", "=?", "?", "=??", "=C7=D1", "=4", "\x0e", "\x1b$)C", "\x7f", "\x01", "\0",
      "\x80\xff", "word ", "ABCD"};
  std::mt19937 rng(20261214);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t k = rng() % 60; k > 0; --k) text += pieces[rng() % std::size(pieces)];
    ASSERT_EQ(reference::first_scan_disagreement(text), "") << testing::PrintToString(text);
    // Long lines, ending at every place of a block.
    if (round % 50 == 0) {
      const std::string line = std::string(64 + rng() % 200, 'Q') + "\n";
      ASSERT_EQ(reference::first_scan_disagreement(line + line + text), "");
    }
  }
}

}  // namespace
}  // namespace ksmend
