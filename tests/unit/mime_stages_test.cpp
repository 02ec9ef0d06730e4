// The small stages of the MIME reader, each alone: the look-ahead, the
// display names of address fields, the <meta> of an HTML part.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/line_source.h"
#include "mime/address_field.h"
#include "mime/html_meta.h"
#include "mime/lookahead.h"
#include "reference/piecewise_lines.h"

namespace ksmend {
namespace {

TEST(Lookahead, PeekedLinesComeAgainInOrder) {
  MemoryLines input("a\nb\nc\nd");
  Lookahead look(input);
  std::string_view line;
  ASSERT_TRUE(look.next_line(line));
  EXPECT_EQ(line, "a\n");
  ASSERT_TRUE(look.peek(1));
  // The index counts from 0 at the next unread line, so peek(1) needs two lines behind "a".
  // peek(3) would need four, and only b, c and d are left.
  EXPECT_EQ(look.held(0), "b\n");
  EXPECT_EQ(look.held(1), "c\n");
  EXPECT_FALSE(look.peek(3));  // only "d" is left after them
  // The failed peek must not lose what it read on the way: "d" still comes out last, and without a
  // line feed, since the input has none there.
  std::string rest;
  while (look.next_line(line)) rest.append(line);
  EXPECT_EQ(rest, "b\nc\nd");
}

// Lines peeked at stand where the input put them until it hands out
// more, which overwrites them: they are kept before that.
TEST(Lookahead, PeekedLinesOutliveTheInputsBuffer) {
  reference::PiecewiseLines input("a\nbb\nccc\ndddd\ne", 4);
  Lookahead look(input);
  ASSERT_TRUE(look.peek(2));
  EXPECT_EQ(look.held(0), "a\n");
  EXPECT_EQ(look.held(1), "bb\n");
  EXPECT_EQ(look.held(2), "ccc\n");
  EXPECT_EQ(look.lines_in_hand(), "a\nbb\nccc\n");
  look.take_lines(2, 1);
  ASSERT_TRUE(look.peek(2));  // "dddd" comes in two pieces, held as one line
  EXPECT_EQ(look.held(0), "bb\n");
  EXPECT_EQ(look.held(1), "ccc\n");
  EXPECT_EQ(look.held(2), "dddd\n");
  std::string rest;
  for (std::string_view line; look.next_line(line);) rest.append(line);
  EXPECT_EQ(rest, "bb\nccc\ndddd\ne");
}

TEST(DisplayNames, OnlyThePhrasesBeforeAngleAddresses) {
  const auto names = [](std::string_view field) {
    std::vector<std::string> out;
    for (const TextSpan s : display_names(field)) out.emplace_back(field.substr(s.begin, s.end - s.begin));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names("From: H+1f5? <kim35@example.kr>\n"), V({"H+1f5?"}));
  // Stripped names hold '<', '"' and ',': the address is found by its shape.
  EXPECT_EQ(names("To: \"1hC6<v\" <a@b.kr>, plain@example.kr, 1hC6<v, ;g <c@d.kr>\n"),
            V({"1hC6<v", "1hC6<v, ;g"}));
  EXPECT_EQ(names("From: kim@example.kr (H+1f5?)\n"), V{});
  EXPECT_EQ(names("To: friends@example.kr, c@d.kr\n"), V{});
  EXPECT_EQ(names("Cc: Kim\n Cheolsu <k@e.kr>\n"), V({"Kim", "Cheolsu"}));
}

TEST(MetaCharset, FirstMetaOfTheHeadOnly) {
  const struct {
    std::string_view line, expected;
  } rows[] = {
      {"<META http-equiv=\"Content-Type\" content=\"text/html; charset=ks_c_5601-1987\">\n",
       "<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"},
      {"<meta charset='euc-kr'><title>x</title>\n", "<meta charset='utf-8'><title>x</title>\n"},
      {"<meta name=\"author\" content=\"charset\"> <meta charset = EUC-KR>\n",
       "<meta name=\"author\" content=\"charset\"> <meta charset = utf-8>\n"},
  };
  for (const auto& r : rows) {
    bool ended = false;
    // No value means that the line needs no change; "(none)" then shows up as a plain mismatch.
    EXPECT_EQ(with_meta_charset(r.line, "utf-8", ended).value_or("(none)"), r.expected);
  }
  bool ended = false;
  // The head closes before the meta here, so nothing is changed and ended is set.
  EXPECT_FALSE(with_meta_charset("</head><body><meta charset=euc-kr>\n", "utf-8", ended));
  EXPECT_TRUE(ended);
  EXPECT_FALSE(with_meta_charset("<p>charset=euc-kr</p>\n", "utf-8", ended));
}

}  // namespace
}  // namespace ksmend
