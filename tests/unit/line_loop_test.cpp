/*
 * Runs whole inputs through the filter loop and compares the output bytes. The table covers a
 * forced type, automatic restoring of stripped text and lines left as they are; the tests after it
 * cover what one line's type does to the next, since a short Base64 line is decoded only when it
 * follows Base64.
 */
#include "driver/line_loop.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ksmend {
namespace {

using namespace std::string_view_literals;

// The result is copied into a string because the sink, and the bytes its view shows, end with this
// call.
std::string filter(std::string_view input, LineType forced = LINE_PLAIN, bool auto_nomsb = false) {
  MemoryLines lines(input);
  ByteSink out;
  filter_lines(lines, forced, auto_nomsb, out);
  return std::string(out.view());
}

struct Case {
  std::string_view name;
  std::string_view input;
  LineType forced;
  bool auto_nomsb;
  std::string_view expected;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// 48 and 49 Base64 characters of "ABC" repeated, with their line feeds.
constexpr std::string_view b64_48 = "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD\n";
// 76 characters, 19 groups of four, so it decodes to "ABC" 19 times; the line feed adds nothing to
// the output.
constexpr std::string_view b64_block =
    "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD\n";

// Forcing a type changes a line's fate: a form feed keeps a line from being decoded on its own,
// but under LINE_QP its "=41" still becomes "A". Forced LINE_NOMSB turns the "He" of "Hello" into
// 0xc8 0xe5.
constexpr Case loop_cases[] = {
    {"blank_lines_unchanged", " \r\n\t\n\n"sv, LINE_PLAIN, false, " \r\n\t\n\n"sv},
    {"blank_lines_unchanged_when_forced", " \r\n\n"sv, LINE_BASE64, false, " \r\n\n"sv},
    {"control_line_kept", "a\fb\n"sv, LINE_PLAIN, false, "a\fb\n"sv},
    {"control_line_forced", "=41\fb\n"sv, LINE_QP, false, "A\fb\n"sv},
    {"nul_line_kept", "\0ab\n"sv, LINE_PLAIN, false, "\0ab\n"sv},
    {"nomsb_left_without_auto", "xx GQ1[\n"sv, LINE_PLAIN, false, "xx GQ1[\n"sv},
    {"nomsb_restored_with_auto", "xx GQ1[\n"sv, LINE_PLAIN, true, "xx \xc7\xd1\xb1\xdb\n"sv},
    {"nomsb_forced_restores_english", "Hello World\n"sv, LINE_NOMSB, false, "\xc8\xe5llo World\n"sv},
    {"header_words_decoded_when_forced", "S: =?ks?B?x9Gx2w==?=\n"sv, LINE_ISO2022KR, false, "S: \xc7\xd1\xb1\xdb\n"sv},
    {"short_base64_alone_is_plain", "Hello\n"sv, LINE_PLAIN, false, "Hello\n"sv},
    {"qp_line", "=C7=D1=B1=DB\n"sv, LINE_PLAIN, false, "\xc7\xd1\xb1\xdb\n"sv},
    {"soft_break_joins_lines", "=41=42 =\nQUJD\n"sv, LINE_PLAIN, false, "AB QUJD\n"sv},
    {"iso_line", "\x1b$)C\n\x0eGQ\x0f\n"sv, LINE_PLAIN, false, "\n\xc7\xd1\n"sv},
};

class LineLoopCases : public testing::TestWithParam<Case> {};

TEST_P(LineLoopCases, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(filter(c.input, c.forced, c.auto_nomsb), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineLoopCases, testing::ValuesIn(loop_cases),
                         test::RowName());

std::string abc_times(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "ABC";
  return s;
}

TEST(LineLoop, ShortBase64LineDecodedOnlyAfterBase64) {
  EXPECT_EQ(filter(b64_48), b64_48);
  EXPECT_EQ(filter(std::string(b64_block) + std::string(b64_48)), abc_times(19) + abc_times(12));
  // 49 characters and the line feed: Base64 on its own.
  const std::string b64_49 = "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQ\n";
  // Twelve groups of four give 36 bytes; the 49th character is too little for a byte and yields
  // nothing.
  EXPECT_EQ(filter(b64_49), abc_times(12));
}

// The blank line is copied through, and "QUJD" behind it still counts as following Base64, so it
// becomes "ABC".
TEST(LineLoop, BlankLinesDoNotInterruptBase64Block) {
  const std::string input = std::string(b64_block) + "\n" + "QUJD\n";
  EXPECT_EQ(filter(input), abc_times(19) + "\n" + abc_times(1));
}

TEST(LineLoop, ContinuationLinesLeavePreviousTypeAlone) {
  // The joined line looks like Base64, but the line after the QP line
  // still follows a QP line.
  const std::string input = "a=3D b=\n" + std::string(b64_block) + "QUJD\n";
  // "=3D" gives "=" and the final "=" drops the line end, so the block is joined as plain text.
  // Had it been remembered as Base64, "QUJD" would come out as "ABC".
  EXPECT_EQ(filter(input), "a= b" + std::string(b64_block) + "QUJD\n");
}

}  // namespace
}  // namespace ksmend
