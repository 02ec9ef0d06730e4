#include "mime/body_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_source.h"

namespace ksmend {
namespace {

using namespace std::string_view_literals;

// Decodes a whole body, line by line, ending at a boundary or not.
std::string qp_body(std::string_view body, bool at_boundary) {
  MemoryLines lines(body);
  QpBodyDecoder qp;
  ByteSink out;
  for (std::string_view line; lines.next_line(line);) qp.add(line, out);
  qp.finish(at_boundary, out);
  return std::string(out.view());
}

std::string base64_body(std::string_view body) {
  MemoryLines lines(body);
  Base64BodyDecoder b64;
  ByteSink out;
  for (std::string_view line; lines.next_line(line);) b64.add(line, out);
  b64.finish(out);
  return std::string(out.view());
}

TEST(QpBody, SoftBreaksHexAndLineEnds) {
  const struct {
    std::string_view body, at_end, at_boundary;
  } cases[] = {
      {"=C7=D1=\n=B1=DB\n", "\xc7\xd1\xb1\xdb\n", "\xc7\xd1\xb1\xdb"},
      {"=C7=D1=\r\n=b1=db\r\n", "\xc7\xd1\xb1\xdb\r\n", "\xc7\xd1\xb1\xdb"},  // CR LF, lower case
      {"abc  =  \ndef\t \n", "abc  def\n", "abc  def"},  // padding after "=" and at the end
      {"a=\n\n\n", "a\n\n", "a\n"},                  // empty lines are lines
      {"x=4\ny=GG\n=00\n", "x=4\ny=GG\n\0\n"sv, "x=4\ny=GG\n\0"sv},
      {"last=", "last", "last"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qp_body(c.body, false), c.at_end) << c.body;
    EXPECT_EQ(qp_body(c.body, true), c.at_boundary) << c.body;
  }
}

// A line too long to hold comes in pieces, cut anywhere: it decodes as it
// does whole, padding before a CR LF split from it included.
TEST(QpBody, PiecesDecodeAsTheWholeLine) {
  for (const std::string_view line : {"362 \r\n"sv, "abc \t \r\n"sv, "soft=\r\n"sv, "pad= \r\n"sv,
                                      "=C7=D1 =B1=DB\n"sv, "a\rb \rc\r\n"sv, "x=4\r\n"sv}) {
    QpBodyDecoder whole;
    ByteSink want;
    const bool soft = whole.add(line, want);
    whole.finish(false, want);
    for (std::size_t a = 0; a <= line.size(); ++a) {
      for (std::size_t b = a; b < line.size(); ++b) {
        QpBodyDecoder pieces;
        ByteSink got;
        pieces.add_piece(line.substr(0, a), got);
        pieces.add_piece(line.substr(a, b - a), got);
        EXPECT_EQ(pieces.add(line.substr(b), got), soft) << line << " " << a << " " << b;
        pieces.finish(false, got);
        EXPECT_EQ(got.view(), want.view()) << testing::PrintToString(std::string(line)) << " " << a << " " << b;
      }
    }
  }
}

TEST(Base64Body, AcrossLinesWithPaddingAndBlanks) {
  EXPECT_EQ(base64_body("x9Gx\n2w==\n"), "\xc7\xd1\xb1\xdb");
  EXPECT_EQ(base64_body(" x9 Gx\r\n2w\r\n"), "\xc7\xd1\xb1\xdb");  // blanks, CR LF, no padding
  EXPECT_EQ(base64_body("QQ==\n"), "A");
  EXPECT_EQ(base64_body("QUI=\n"), "AB");
  EXPECT_EQ(base64_body("QQ==\nQUJD\n"), "A");  // padding ends the data
  EXPECT_EQ(base64_body("AAAA\n"), "\0\0\0"sv);  // zero bytes are data
  EXPECT_TRUE(Base64BodyDecoder::is_base64_line("x9Gx2w==\r\n"));
  EXPECT_FALSE(Base64BodyDecoder::is_base64_line("This body was never encoded.\n"));
  // A line is Base64 by every byte of it: the alphabet, padding, blanks and
  // line ends, wherever the byte stands in a line longer than a vector.
  const std::string_view kept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t\r\n";
  for (int b = 0; b < 256; ++b)
    for (const std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{40}, std::size_t{76}}) {
      std::string line(77, 'Q');
      line[at] = static_cast<char>(b);
      EXPECT_EQ(Base64BodyDecoder::is_base64_line(line), kept.find(static_cast<char>(b)) != std::string_view::npos)
          << b << " at " << at;
    }
}

// Full lines go to the vector kernel: a body decodes as it does byte by
// byte (each line behind a blank, which the decoder skips and the kernel's
// path does not take), whatever its lines: full ones, short ones, padding,
// CR LF, letters out of step across lines.
TEST(Base64Body, FullLinesDecodeAsByteByByte) {
  std::mt19937 rng(5601);
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int round = 0; round < 2000; ++round) {
    std::string body;
    std::string blank_first;
    for (std::size_t line = rng() % 8; line > 0; --line) {
      std::string text;
      const std::size_t length = rng() % 3 == 0 ? rng() % 90 : 4 * (rng() % 20);
      for (std::size_t k = 0; k < length; ++k) text += alphabet[rng() % alphabet.size()];
      if (rng() % 10 == 0) text += "==";
      const std::string_view end = rng() % 3 == 0 ? "\r\n" : rng() % 5 == 0 ? "" : "\n";
      body += text + std::string(end);
      blank_first += " " + text + std::string(end);
      if (end.empty()) break;
    }
    ASSERT_EQ(base64_body(body), base64_body(blank_first)) << body;
  }
}

}  // namespace
}  // namespace ksmend
