#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "classify/classify.h"
#include "common/char_class.h"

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
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassifyLine, testing::ValuesIn(classify_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// The classifier written out plainly, with the encoded-word count as a
// rescan from every position: the straightforward form whose answers the
// one-pass count must reproduce.
LineType classify_by_rescanning(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t indent = 0;
  while (indent < n && is_blank(text[indent])) ++indent;
  std::size_t equals_count = 0, total = 0, base64_count = 0, run_length = 0;
  bool saw_3D = false, has_run = false;
  for (std::size_t p = indent; p < n; ++p) {
    const char c = text[p];
    if (is_control_char(c)) return LINE_CONTROL;
    if (p + 3 < n && text.substr(p, 4) == "\x1b$)C") return LINE_ISO2022KR;
    if (c == '\x0e' || c == '\x0f') return LINE_ISO2022KR;
    if (c == '=') ++equals_count;
    if (c == '=' && p + 5 < n) {
      if (!saw_3D) saw_3D = text[p + 1] == '3' && text[p + 2] == 'D';
      if (is_hex_digit(text[p + 1]) && is_hex_digit(text[p + 2]) && text[p + 3] == '=' &&
          is_hex_digit(text[p + 4]) && is_hex_digit(text[p + 5]))
        return LINE_QP;
    }
    if (c == '=' && p + 1 < n && text[p + 1] == '?') total = 1;
    if (total != 0) {
      for (std::size_t k = p + 2; k < n; ++k) {
        if (text[k] == '?') ++total;
        if (total > 2) return LINE_HEADER_WORDS;
      }
    }
    if (is_base64_char(c)) ++base64_count;
    if (p > indent && !has_run && text[p - 1] == c) {
      if (++run_length > 3) has_run = true;
    } else {
      run_length = 0;
    }
  }
  if (indent == 0 && base64_count == n && !has_run) return LINE_BASE64;
  if (saw_3D || (n >= 2 && text[n - 2] == '=' && equals_count == 1)) return LINE_QP;
  if (n >= 4 && text[n - 4] == '=' && is_hex_digit(text[n - 3]) && is_hex_digit(text[n - 2]))
    return LINE_QP;
  if (has_run) return LINE_PLAIN;
  return looks_like_nomsb(text) ? LINE_NOMSB : LINE_PLAIN;
}

TEST(ClassifyLine, EncodedWordCountMatchesRescanOnListedShapes) {
  constexpr std::string_view lines[] = {
      "x =?a?b\n", "x =??b\n",      "=??\n",          "=???\n",        "=?\n",
      "a=?b?c?d\n", "=?ab?\f\n",    "=?a?\f?\n",      "=?=?\n",        "=?=?=?\n",
      "? ? =?\n",  "=?xxxxxxx?\n", "=?x?\x0e\n",     "=??" "=?\f\n",     "=?a\fb?c?\n",
  };
  for (const auto line : lines)
    EXPECT_EQ(classify_line(line), classify_by_rescanning(line)) << line;
}

TEST(ClassifyLine, EncodedWordCountMatchesRescanOnRandomLines) {
  constexpr std::string_view alphabet = "=??" "=?ab 3D1G\f\x0e\x1b$)C\n";
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(1, 24);
  for (int i = 0; i < 200000; ++i) {
    std::string line;
    const int n = length(rng);
    for (int k = 0; k < n; ++k) line.push_back(alphabet[pick(rng)]);
    ASSERT_EQ(classify_line(line), classify_by_rescanning(line)) << line;
  }
}

}  // namespace
}  // namespace ksmend
