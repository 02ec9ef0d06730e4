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

// 'x9Gx2w==' is the Base64 form of 0xC7 0xD1 0xB1 0xDB.
constexpr Case header_cases[] = {
    {"base64_word", "Subject: =?EUC-KR?B?x9Gx2w==?=\n"sv, "Subject: \xc7\xd1\xb1\xdb\n"sv},
    {"qp_word", "Subject: =?euc-kr?Q?=C7=D1_=B1=DB?=\n"sv, "Subject: \xc7\xd1 \xb1\xdb\n"sv},
    {"lower_case_letter", "S: =?EUC-KR?b?x9Gx2w==?=\n"sv, "S: \xc7\xd1\xb1\xdb\n"sv},
    {"empty_charset", "S: =??B?x9Gx2w==?=\n"sv, "S: \xc7\xd1\xb1\xdb\n"sv},
    {"letter_first", "S: =?B?EUC-KR?x9Gx2w==?=\n"sv, "S: \xc7\xd1\xb1\xdb\n"sv},
    {"letter_first_without_closing", "S: =?B?x9Gx2w==?=\n"sv, "S: =?B?x9Gx2w==?=\n"sv},
    {"no_closing", "S: =?EUC-KR?B?x9Gx2w==\n"sv, "S: =?EUC-KR?B?x9Gx2w==\n"sv},
    {"unknown_letter", "S: =?EUC-KR?X?abc?=\n"sv, "S: =?EUC-KR?X?abc?=\n"sv},
    {"one_byte_charset", "S: =?x?B?x9Gx2w==?=\n"sv, "S: =?x?B?x9Gx2w==?=\n"sv},
    {"failed_then_good", "S: =?EUC-KR?X?abc?= =?EUC-KR?B?x9Gx2w==?=\n"sv,
     "S: =?EUC-KR?X?abc?= \xc7\xd1\xb1\xdb\n"sv},
    {"adjacent_words", "S: =?EUC-KR?B?x9Gx2w==?==?EUC-KR?B?x9Gx2w==?=\n"sv,
     "S: \xc7\xd1\xb1\xdb\xc7\xd1\xb1\xdb\n"sv},
    {"lone_opener", "a =? b\n"sv, "a =? b\n"sv},
    {"opener_at_end", "a =?"sv, "a =?"sv},
    {"equals_at_end", "a ="sv, "a ="sv},
    {"word_at_end_without_newline", "=?ks?Q?a?="sv, "a"sv},
    // Found by fuzzing: an empty B word decodes nothing, safely.
    {"empty_b_word", "S: =?ks?B?" "?=\n"sv, "S: \n"sv},
    {"nul_in_word_text", "=?ks?Q?a\0b?=\n"sv, "a\0b\n"sv},
    // Each word is decoded by its own letter.
    {"b_then_q", "S: =?EUC-KR?B?x9Gx2w==?= =?EUC-KR?Q?=C7=D1?=\n"sv,
     "S: \xc7\xd1\xb1\xdb \xc7\xd1\n"sv},
    {"q_then_b", "S: =?ks?Q?=C7=D1?= =?ks?B?x9Gx2w==?=\n"sv, "S: \xc7\xd1 \xc7\xd1\xb1\xdb\n"sv},
    // A word never reads input: a bare '=' in its text is kept.
    {"bare_equals_in_q_word", "S: =?ks?Q?a_b=4?=\n"sv, "S: a b=4\n"sv},
    {"equals_ends_q_word", "S: =?ks?Q?ab=?=\n"sv, "S: ab=\n"sv},
};

class HeaderLine : public testing::TestWithParam<Case> {};

TEST_P(HeaderLine, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(decoded(decode_header_line, c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderLine, testing::ValuesIn(header_cases),
                         test::RowName());

TEST(HeaderWords, EncodingFromLetter) {
  EXPECT_EQ(encoding_from_letter('B'), LINE_BASE64);
  EXPECT_EQ(encoding_from_letter('b'), LINE_BASE64);
  EXPECT_EQ(encoding_from_letter('Q'), LINE_QP);
  EXPECT_EQ(encoding_from_letter('q'), LINE_QP);
  EXPECT_EQ(encoding_from_letter('X'), LINE_PLAIN);
}

// Many failing candidates must not make the line quadratic; this checks the
// output stays exact on such a line (its speed is measured in bench/).
TEST(HeaderWords, ManyFailingCandidates) {
  std::string line;
  for (int i = 0; i < 10000; ++i) line += "=?B?x";
  line += "\n";
  EXPECT_EQ(decoded(decode_header_line, line), line);
}

}  // namespace
}  // namespace ksmend
