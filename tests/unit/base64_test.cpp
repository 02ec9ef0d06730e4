/*
 * Checks the base64 line decoder in two ways. A table pins exact answers for padding, cut-off
 * groups, stray bytes and zero bytes; then random data is encoded by a small encoder written here,
 * decoded line by line and compared with what went in. Both go through test::decoded, so they see
 * just the bytes the decoder yields.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "decode/decode.h"
#include "test_util.h"

namespace ksmend {
namespace {

using namespace std::string_view_literals;
using test::decoded;

using Case = test::DecodeCase;

// A byte outside the alphabet takes a place in its group with value 0: "QU J" is 16, 20, 0, 9,
// which gives 41 40 09, and the "D" left over is dropped. A zero byte in the result cuts the
// output: "QQBB" decodes to 41 00 41, of which only "A" remains.
constexpr Case base64_cases[] = {
    {"three_bytes", "QUJD\n"sv, "ABC"sv},
    {"two_pads", "QQ==\n"sv, "A"sv},
    {"one_pad", "QUI=\n"sv, "AB"sv},
    {"partial_group_dropped", "QUJDRA\n"sv, "ABC"sv},
    {"crlf", "QUJD\r\n"sv, "ABC"sv},
    {"space_is_a_group", "QU JD\n"sv, "\x41\x40\x09"sv},
    {"zero_byte_ends_output", "QQBB\n"sv, "A"sv},
    {"zero_first_byte", "AAECAwQF\n"sv, ""sv},
    {"high_byte_counts_as_zero", "\xffQJD"sv, "\x01\x02" "C"sv},
    {"nul_counts_as_zero", "Q\0JD"sv, "\x40\x02\x43"sv},
    {"hangul", "x9Gx2w==\n"sv, "\xc7\xd1\xb1\xdb"sv},
    {"newline_only", "\n"sv, ""sv},
    {"empty", ""sv, ""sv},
    {"no_newline", "QUJD"sv, "ABC"sv},
};

class Base64Line : public testing::TestWithParam<Case> {};

TEST_P(Base64Line, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(decoded(decode_base64_line, c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Base64Line, testing::ValuesIn(base64_cases),
                         test::RowName());

std::string encode_base64(std::string_view data) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    // Bytes missing from the last group leave zero bits: "A" gives 0x410000, hence values 16 and
    // 16 and two pads, "QQ==".
    unsigned v = static_cast<unsigned>(static_cast<unsigned char>(data[i])) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned>(static_cast<unsigned char>(data[i + 1])) << 8;
    if (i + 2 < data.size()) v |= static_cast<unsigned char>(data[i + 2]);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? alphabet[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? alphabet[v & 63] : '=';
  }
  return out;
}

TEST(Base64RoundTrip, RandomBytesIn76ColumnLines) {
  std::mt19937 rng(1557);
  std::uniform_int_distribution<int> byte(1, 255);  // a zero byte ends a line's output
  for (int round = 0; round < 300; ++round) {
    std::string data(static_cast<std::size_t>(round), '\0');
    for (auto& ch : data) ch = static_cast<char>(byte(rng));
    std::string written;
    // 57 bytes fill 76 columns and divide by 3, so padding can occur only in the last line.
    for (std::size_t i = 0; i < data.size(); i += 57)
      written += decoded(decode_base64_line, encode_base64(data.substr(i, 57)) + "\n");
    ASSERT_EQ(written, data);
  }
}

}  // namespace
}  // namespace ksmend
