#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "common/line_source.h"
#include "decode/decode.h"
#include "test_util.h"

namespace ksmend {
namespace {

using namespace std::string_view_literals;

struct Case {
  std::string_view name;
  std::string_view input;  // the body line, then the lines that follow it
  bool underscore_as_space;
  std::string_view expected;
  std::string_view left;  // lines not consumed by soft line breaks
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// Decodes the first line of `input` as a body line, with the lines after it
// available to soft line breaks.
std::pair<std::string, std::string> decode_body(std::string_view input, bool underscore) {
  MemoryLines lines(input);
  std::string_view first;
  ByteSink out;
  // The caller's part: each soft line break hands it the next line.
  if (lines.next_line(first))
    while (decode_qp_line(first, underscore, out) && lines.next_line(first)) {
    }
  std::string left;
  for (std::string_view line; lines.next_line(line);) left.append(line);
  return {std::string(out.view()), left};
}

constexpr Case body_cases[] = {
    // Escapes.
    {"escaped_equals", "a=3Db\n"sv, false, "a=b\n"sv, ""sv},
    {"two_escapes", "=41=42\n"sv, false, "AB\n"sv, ""sv},
    {"both_hex_cases", "=e9=E9\n"sv, false, "\xe9\xe9\n"sv, ""sv},
    {"pair_of_value_zero_kept", "=00\n"sv, false, "=00\n"sv, ""sv},
    {"not_hex_kept", "=G1\n"sv, false, "=G1\n"sv, ""sv},
    {"third_from_end_kept", "x=4\n"sv, false, "x=4\n"sv, ""sv},
    {"nul_and_high_bytes_are_data", "a\0=41\xff\n"sv, false, "a\0A\xff\n"sv, ""sv},
    {"decoded_underscore_stays", "=5F_\n"sv, true, "_ \n"sv, ""sv},
    {"underscore_kept_in_body", "a_b\n"sv, false, "a_b\n"sv, ""sv},
    {"underscore_as_space", "a_b\n"sv, true, "a b\n"sv, ""sv},
    // Soft line breaks.
    {"soft_break_joins_next", "abc=\ndef\nrest\n"sv, false, "abcdef\n"sv, "rest\n"sv},
    {"soft_break_chain", "a=\nb=\nc\nrest\n"sv, false, "abc\n"sv, "rest\n"sv},
    {"soft_break_takes_blank_line", "a=\n\nrest\n"sv, false, "a\n"sv, "rest\n"sv},
    {"continuation_always_qp", "a=\nQUJD=41\n"sv, false, "aQUJDA\n"sv, ""sv},
    {"soft_break_at_end_of_input", "abc=\n"sv, false, "abc"sv, ""sv},
    {"equals_before_cr_is_no_break", "abc=\r\nx\n"sv, false, "abc=\r\n"sv, "x\n"sv},
    {"escape_right_before_newline", "=41\nx\n"sv, false, "A\n"sv, "x\n"sv},
    // The last line of an input without a final line feed.
    {"final_equals_dropped", "abc="sv, false, "abc"sv, ""sv},
    {"equals_second_to_last_without_newline", "ab=c"sv, false, "ab=c"sv, ""sv},
    {"empty", ""sv, false, ""sv, ""sv},
};

class QpBody : public testing::TestWithParam<Case> {};

TEST_P(QpBody, Table) {
  const Case& c = GetParam();
  const auto [written, left] = decode_body(c.input, c.underscore_as_space);
  EXPECT_EQ(written, c.expected);
  EXPECT_EQ(left, c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, QpBody, testing::ValuesIn(body_cases),
                         test::RowName());

TEST(QpWord, StandsAloneAndKeepsBareEquals) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"a_b=4", "a b=4"}, {"x=", "x="}, {"=4", "=4"}, {"=C7=D1_=B1=DB", "\xc7\xd1 \xb1\xdb"},
  };
  for (const auto& c : cases) {
    ByteSink out;
    decode_qp_text(c.in, {.underscore_as_space = true}, out);
    EXPECT_EQ(out.view(), c.out) << c.in;
  }
}

// A small encoder: every byte that is not printable ASCII, and '=', as =XX,
// soft line breaks keeping lines at 76 bytes.
std::string encode_qp(std::string_view data) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out, line;
  for (const char ch : data) {
    const auto u = static_cast<unsigned char>(ch);
    std::string piece;
    if (u >= 0x21 && u <= 0x7e && u != '=') {
      piece = std::string(1, ch);
    } else {
      piece = {'=', hex[u >> 4], hex[u & 15]};
    }
    if (line.size() + piece.size() > 75) {
      out += line + "=\n";
      line.clear();
    }
    line += piece;
  }
  return out + line + "\n";
}

TEST(QpRoundTrip, RandomBytesThroughSoftBreaks) {
  std::mt19937 rng(5601);
  std::uniform_int_distribution<int> byte(1, 255);  // =00 is not decoded
  for (int round = 0; round < 200; ++round) {
    std::string data(static_cast<std::size_t>(round * 7), '\0');
    for (auto& ch : data) ch = static_cast<char>(byte(rng));
    const auto [written, left] = decode_body(encode_qp(data), false);
    ASSERT_EQ(written, data + "\n");
    ASSERT_TRUE(left.empty());
  }
}

}  // namespace
}  // namespace ksmend
