#include "line_loop/line_filter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "charset/cp949.h"
#include "charset/utf8_output.h"
#include "driver/messages.h"
#include "line_loop/line_pieces.h"
#include "nomsb/model.h"
#include "reference/filter_by_lines.h"
#include "reference/piecewise_lines.h"
#include "run/fd_io.h"
#include "test_util.h"

namespace ksmend {
namespace {

using namespace std::string_view_literals;

std::string filter(std::string_view input, FilterOptions options = {}) {
  MemoryLines lines(input);
  ByteSink out;
  filter_lines(lines, options, out);
  return std::string(out.view());
}

struct Case {
  std::string_view name;
  std::string_view input;
  FilterOptions options = {};
  std::string_view expected;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// 48 and 49 Base64 characters of "ABC" repeated, with their line feeds.
constexpr std::string_view b64_48 = "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD\n";
constexpr std::string_view b64_block =
    "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD\n";

const Case filter_cases[] = {
    {.name = "blank_lines_unchanged", .input = " \r\n\t\n\n"sv, .expected = " \r\n\t\n\n"sv},
    {.name = "blank_lines_unchanged_when_forced",
     .input = " \r\n\n"sv,
     .options = {.mode = {.forced = LINE_BASE64}},
     .expected = " \r\n\n"sv},
    {.name = "control_line_kept", .input = "a\fb\n"sv, .expected = "a\fb\n"sv},
    {.name = "control_line_forced",
     .input = "=41\fb\n"sv,
     .options = {.mode = {.forced = LINE_QP}},
     .expected = "A\fb\n"sv},
    {.name = "nul_line_kept", .input = "\0ab\n"sv, .expected = "\0ab\n"sv},
    {.name = "nomsb_left_without_auto", .input = "xx GQ1[\n"sv, .expected = "xx GQ1[\n"sv},
    {.name = "nomsb_restored_with_auto",
     .input = "xx GQ1[\n"sv,
     .options = {.mode = {.auto_nomsb = true}},
     .expected = "xx \xc7\xd1\xb1\xdb\n"sv},
    {.name = "nomsb_forced_restores_english",
     .input = "Hello World\n"sv,
     .options = {.mode = {.forced = LINE_NOMSB}},
     .expected = "\xc8\xe5llo World\n"sv},
    {.name = "header_words_decoded_when_forced",
     .input = "S: =?ks?B?x9Gx2w==?=\n"sv,
     .options = {.mode = {.forced = LINE_ISO2022KR}},
     .expected = "S: \xc7\xd1\xb1\xdb\n"sv},
    {.name = "short_base64_alone_is_plain", .input = "Hello\n"sv, .expected = "Hello\n"sv},
    {.name = "qp_line", .input = "=C7=D1=B1=DB\n"sv, .expected = "\xc7\xd1\xb1\xdb\n"sv},
    {.name = "soft_break_joins_lines", .input = "=41=42 =\nQUJD\n"sv, .expected = "AB QUJD\n"sv},
    {.name = "iso_line", .input = "\x1b$)C\n\x0eGQ\x0f\n"sv, .expected = "\n\xc7\xd1\n"sv},
};

class Filter : public testing::TestWithParam<Case> {};

TEST_P(Filter, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(filter(c.input, c.options), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Filter, testing::ValuesIn(filter_cases), test::RowName());

std::string abc_times(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "ABC";
  return s;
}

// The short-Base64 limit counts the line end: 48 characters and '\n'.
TEST(Filter, ShortBase64LineDecodedOnlyAfterBase64) {
  EXPECT_EQ(filter(b64_48), b64_48);
  EXPECT_EQ(filter(std::string(b64_block) + std::string(b64_48)), abc_times(19) + abc_times(12));
  // 49 characters and the line feed: Base64 on its own.
  const std::string b64_49 = "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQ\n";
  EXPECT_EQ(filter(b64_49), abc_times(12));
}

TEST(Filter, BlankLinesDoNotInterruptBase64Block) {
  const std::string input = std::string(b64_block) + "\n" + "QUJD\n";
  EXPECT_EQ(filter(input), abc_times(19) + "\n" + abc_times(1));
}

TEST(Filter, ContinuationLinesLeavePreviousTypeAlone) {
  // The joined line looks like Base64, but the line after the QP line
  // still follows a QP line.
  const std::string input = "a=3D b=\n" + std::string(b64_block) + "QUJD\n";
  EXPECT_EQ(filter(input), "a= b" + std::string(b64_block) + "QUJD\n");
}

// A drain that takes a few blocks and then fails, as a full disk does.
class FailingDrain final : public ByteDrain {
 public:
  explicit FailingDrain(int blocks) : left_(blocks) {}
  bool drain(std::string_view bytes) override {
    if (left_ == 0) return false;
    --left_;
    taken += bytes;
    return true;
  }
  std::string taken;

 private:
  int left_;
};

TEST(Filter, StopsAtTheFirstFailedWrite) {
  for (const std::string_view line : {"a line of text\n", "=?x?q?a line?=\n"}) {
    std::string input;
    for (int i = 0; i < 100000; ++i) input += line;
    MemoryLines lines(input);
    FailingDrain drain(2);
    ByteSink out(drain, 64);
    const FilterStats stats = filter_lines(lines, {}, out);
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(drain.taken, input.substr(0, drain.taken.size()));
    EXPECT_LT(stats.lines_read, 20000U) << line;  // the rest is never read
  }
}

// The filter judges whole texts from block masks where they suffice, and
// writes lines kept as they are in one piece: it writes and counts what it
// does taking the lines one at a time, in every mode, whatever the lines.
TEST(Filter, TextsFilterAsTheirLinesDo) {
  static Utf8Output utf8(*Cp949Table::from_iconv());
  constexpr std::string_view pieces[] = {
      "\n", "\n", " ", "\t", "\r\n", "     ", "aaaaa", "Hello", "SGVsbG8gd29ybGQ",
      "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD\n",
      "=", "=C7=D1", "=?ks?B?x9Gx2w==?=", "\x0eGQ\x0f", "\x1b$)C", "\f", "GQ1[ ", "word ",
      "MIME-Version: 1.0\n", "\xc7\xd1"};
  const FilterOptions modes[] = {
      {}, {.mode = {.auto_nomsb = true}}, {.mode = {.forced = LINE_QP}}, {.mode = {.forced = LINE_NOMSB}},
      {.mode = {.forced = LINE_BASE64}}, {.output = &utf8}, {.mode = {.auto_nomsb = true}, .output = &utf8}};
  std::mt19937 rng(5601);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (std::size_t k = rng() % 80; k > 0; --k) text += pieces[rng() % std::size(pieces)];
    // Long texts, whose pieces go one way or the other as their lines ask.
    if (round % 300 == 0) {
      for (std::size_t k = 0; k < 12000; ++k) {
        const bool encoded = (k / 1500) % 2 == 0;
        text += encoded ? pieces[10 + rng() % 5] : pieces[rng() % 10];
        if (rng() % 4 == 0) text += '\n';
      }
    }
    for (const FilterOptions& options : modes) {
      const reference::ByLines by_lines = reference::filter_by_lines(text, options);
      LineFilter by_text(options);
      ByteSink text_out;
      FilterStats stats;
      stats.lines_read = by_text.filter_text(text, text_out);
      by_text.finish(text_out);
      ASSERT_EQ(text_out.view(), by_lines.output) << testing::PrintToString(text);
      const FilterStats& counted = by_text.stats();
      stats.lines_by_type = counted.lines_by_type;
      stats.blank_lines = counted.blank_lines;
      stats.joined_lines = counted.joined_lines;
      stats.mime_declarations = counted.mime_declarations;
      ASSERT_TRUE(reference::same_counts(stats, by_lines.stats)) << testing::PrintToString(text);
    }
  }
}

// A line longer than the reader holds comes in pieces: where the mode
// allows, its start is written before its end is read. What is written and
// counted is what the whole line gives: signs late in the line, a soft
// break at its end, a Base64 line, a line of blanks, a control byte.
TEST(Filter, LongLinesInPiecesFilterAsWholeLines) {
  static Utf8Output utf8(*Cp949Table::from_iconv());
  constexpr std::string_view pieces[] = {
      "the mail of long ago ", "QUJDQUJD", "   ", "\t", "=C7=D1", "=?ks?B?x9Gx2w==?=", "=3D",
      "\x0eGQ\x0f", "\f", "\xc7\xd1", "=", "aaaaa", "MIME-Version: 1.0"};
  const FilterOptions modes[] = {{}, {.mode = {.auto_nomsb = true}}, {.mode = {.forced = LINE_QP}}, {.output = &utf8}};
  std::mt19937 rng(20261214);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (std::size_t line = rng() % 6; line > 0; --line) {
      // Mostly one kind of piece, now and then another.
      const std::string_view main = pieces[rng() % std::size(pieces)];
      for (std::size_t k = rng() % 80; k > 0; --k)
        text += rng() % 8 == 0 ? pieces[rng() % std::size(pieces)] : main;
      if (rng() % 5 != 0) text += rng() % 3 == 0 ? "=\n" : "\n";
    }
    char name[] = "/tmp/ksmend-filter-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    unlink(name);
    ASSERT_EQ(write_all(fd, text), 0);
    for (const FilterOptions& options : modes) {
      const reference::ByLines whole = reference::filter_by_lines(text, options);
      for (const std::size_t capacity : {7U, 64U, 1000U}) {
        lseek(fd, 0, SEEK_SET);
        LineReader reader(fd, capacity);
        ByteSink out;
        const FilterStats stats = filter_lines(reader, options, out);
        ASSERT_EQ(out.view(), whole.output) << testing::PrintToString(text) << capacity;
        ASSERT_TRUE(reference::same_counts(stats, whole.stats))
            << capacity << " lines " << stats.lines_read << "/" << whole.stats.lines_read << " blank "
            << stats.blank_lines << "/" << whole.stats.blank_lines << " joined " << stats.joined_lines
            << "/" << whole.stats.joined_lines << " mime " << stats.mime_declarations << "/"
            << whole.stats.mime_declarations << " plain " << stats.lines_by_type[LINE_PLAIN] << "/"
            << whole.stats.lines_by_type[LINE_PLAIN];
      }
    }
    close(fd);
  }
}

// A line decoded as its pieces come writes what its decoder writes for
// the whole line, wherever the pieces are cut: escapes, Base64 quads and
// the zero byte that ends them, shifts and the designator, byte pairs,
// encoded words (decoded in place, or converted with blanks between words
// dropped), all across a cut.
TEST(LinePieces, WriteWhatTheWholeLineWrites) {
  static Utf8Output utf8(*Cp949Table::from_iconv());
  struct Kind {
    LineType type;
    std::vector<std::string_view> bits;
    TextOutput* words = nullptr;
  };
  const Kind kinds[] = {
      {LINE_QP, {"=C7", "=D1", "=", "=3", "==", "ab ", "=\n", "=0A", "x"}},
      {LINE_BASE64, {"QUJD", "x9Gx", "2w==", "A", "AA", "AAA=", "\x01", "QQ"}},
      {LINE_ISO2022KR, {"\x1b$)C", "\x1b", "$)", "C", "\x0e", "\x0f", "GQ", " ", "1["}},
      {LINE_NOMSB, {"GQ1[", "0", "H", "12", ":3", " ", "@L", "\xc7", "a"}},
      {LINE_HEADER_WORDS, {"=?EUC-KR?B?x9Gx2w==?=", " ", "=?", "?=", "x", "=?B?k?x9E=?=", "\xc7\xd1"}},
      {LINE_HEADER_WORDS, {"=?EUC-KR?B?x9Gx2w==?=", " ", "\t", "=?", "?=", "x", "=?utf-8?Q?=ED=95=9C?="},
       &utf8},
      {LINE_PLAIN, {"plain ", "\xc7\xd1", "="}},
  };
  std::mt19937 rng(20270102);
  for (const Kind& kind : kinds) {
    for (int round = 0; round < 200; ++round) {
      std::string line;
      for (std::size_t k = rng() % 60; k > 0; --k) line += kind.bits[rng() % kind.bits.size()];
      line += rng() % 4 == 0 ? "=\n" : "\n";
      ByteSink whole;
      bool whole_soft = false;
      if (kind.words != nullptr)
        write_header_words(line, *kind.words, whole);
      else
        whole_soft = dispatch_line(kind.type, line, whole);
      LinePieces pieces(nomsb_text_rules());
      pieces.start(kind.type, kind.words);
      ByteSink out;
      std::string_view rest = line;
      while (rest.size() > 1 && rng() % 4 != 0) {
        const std::size_t take = rng() % std::min<std::size_t>(rest.size(), 9);
        pieces.write(rest.substr(0, take), out);
        rest.remove_prefix(take);
      }
      const bool soft = pieces.finish(rest, out);
      ASSERT_EQ(out.view(), whole.view()) << kind.type << " " << testing::PrintToString(line);
      ASSERT_EQ(soft, whole_soft) << testing::PrintToString(line);
    }
  }
}

// The model reads a long line a stretch at a time, the stretches cut by
// the line's bytes alone: the pieces it comes in change nothing.
TEST(LinePieces, TheModelsStretchesDoNotFollowThePieces) {
  static NomsbTextModel model(NomsbModel::builtin());
  std::string line;
  for (int k = 0; k < 20000; ++k) line += k % 7 == 0 ? "GQ1[@L:80|5H" : "GQ1[@L :80|5H ";
  line += "\n";
  std::mt19937 rng(20270103);
  std::string first;
  for (int round = 0; round < 3; ++round) {
    LinePieces pieces(model);
    pieces.start(LINE_NOMSB);
    ByteSink out;
    std::string_view rest = line;
    while (rest.size() > 1) {
      const std::size_t take = std::min<std::size_t>(rest.size() - 1, 1 + rng() % 70000);
      pieces.write(rest.substr(0, take), out);
      rest.remove_prefix(take);
    }
    (void)pieces.finish(rest, out);
    EXPECT_EQ(out.view().size(), line.size());
    if (round == 0) first = out.view();
    EXPECT_TRUE(out.view() == first) << round;
  }
}

// A line longer than the window is judged by the window, as a line of its
// own, and written in pieces: a sign past the window decides nothing,
// whether the line came whole or in pieces. A line shorter than it is
// judged whole, however many pieces it came in.
TEST(Filter, ALinePastTheWindowIsJudgedByTheWindow) {
  const std::string words(line_window, 'w');
  struct LongCase {
    std::string input;
    std::string expected;
  };
  const LongCase cases[] = {
      {"=C7=D1" + words + "\n", "\xc7\xd1" + words + "\n"},
      {words + "=C7=D1\n", words + "=C7=D1\n"},
      {words.substr(0, 1000) + "=C7=D1\n", words.substr(0, 1000) + "\xc7\xd1\n"},
      {"=C7=D1" + words + "=\nnext\n", "\xc7\xd1" + words + "next\n"},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    for (const std::size_t capacity : {std::size_t{4096}, std::size_t{100000}, std::size_t{1} << 30}) {
      reference::PiecewiseLines lines(cases[k].input, capacity);
      ByteSink out;
      (void)filter_lines(lines, {}, out);
      // Lines of a megabyte are not printed.
      EXPECT_TRUE(out.view() == cases[k].expected)
          << "case " << k << ", pieces of " << capacity << ": " << out.view().size() << " bytes, "
          << cases[k].expected.size() << " wanted";
    }
  }
}

TEST(Filter, StatsCountEveryLineOnce) {
  const std::string input = "\n" + std::string(b64_block) + "x y =\nb\nhello world\nxx GQ1[\n" +
                            "S: =?ks?B?x9Gx2w==?=\n\x0eGQ\x0f\na\fb\n";
  MemoryLines lines(input);
  ByteSink out;
  const FilterStats s = filter_lines(lines, {.mode = {.auto_nomsb = true}}, out);
  EXPECT_EQ(s.lines_read, 9U);
  EXPECT_EQ(s.bytes_read, input.size());
  EXPECT_EQ(s.blank_lines, 1U);
  EXPECT_EQ(s.joined_lines, 1U);
  EXPECT_EQ(s.lines_by_type[LINE_BASE64], 1U);
  EXPECT_EQ(s.lines_by_type[LINE_QP], 1U);
  EXPECT_EQ(s.lines_by_type[LINE_PLAIN], 1U);
  EXPECT_EQ(s.lines_by_type[LINE_NOMSB], 1U);
  EXPECT_EQ(s.lines_by_type[LINE_HEADER_WORDS], 1U);
  EXPECT_EQ(s.lines_by_type[LINE_ISO2022KR], 1U);
  EXPECT_EQ(s.lines_by_type[LINE_CONTROL], 1U);
  const std::string table = format_stats(s, 42);
  EXPECT_NE(table.find("lines read                         9\n"), std::string::npos) << table;
  EXPECT_NE(table.find("bytes written                     42\n"), std::string::npos) << table;
}

std::string filter_utf8(std::string_view input, FilterOptions options = {}) {
  static Utf8Output utf8(*Cp949Table::from_iconv());
  options.output = &utf8;
  return filter(input, options);
}

TEST(FilterUtf8, EveryKindOfLine) {
  EXPECT_EQ(filter_utf8("=C7=D1=B1=DB\n"), "한글\n");
  EXPECT_EQ(filter_utf8("\x1b$)C\n\x0eGQ1[\x0f ok\n"), "\n한글 ok\n");
  EXPECT_EQ(filter_utf8("xx GQ1[\n", {.mode = {.auto_nomsb = true}}), "xx 한글\n");
  EXPECT_EQ(filter_utf8("S: =?EUC-KR?Q?=C8=B8?= =?UTF-8?B?7J2Y?=\n"), "S: 회의\n");
  EXPECT_EQ(filter_utf8("\xc7\xd1\n\n"), "한\n\n");
  EXPECT_EQ(filter_utf8("\xed\x95\x9c\r\n"), "한\r\n");  // UTF-8 already
}

// A character split by a soft line break is whole again before conversion.
TEST(FilterUtf8, SoftBreakInsideACharacter) {
  EXPECT_EQ(filter_utf8("=C7=D1=C7=\n=D1\n"), "한한\n");
  EXPECT_EQ(filter_utf8("=ED=95=\n=9C\n"), "한\n");
}

// Base64 lines end where the encoder cut them, often inside a character:
// the stage converts lines of the output, not of the input.
TEST(FilterUtf8, CharacterAcrossBase64Lines) {
  // "AB", "ABC" 18 times, then a Hangul syllable cut after its first byte,
  // and "ABC": in UTF-8, then in EUC-KR.
  const std::string text = "AB" + abc_times(18);
  EXPECT_EQ(filter_utf8("QUJBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkPt\n"
                        "lZxBQkM=\n"),
            text + "한ABC");
  EXPECT_EQ(filter_utf8("QUJBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkNBQkPH\n"
                        "0UFCQw==\n"),
            text + "한ABC");
}

// A line joined from many soft line breaks is converted in pieces, with
// the same result as at once.
TEST(FilterUtf8, LongJoinedLine) {
  std::string input, expected;
  for (int i = 0; i < 20000; ++i) {
    input += "=C7=D1 a=\n";
    expected += "한 a";
  }
  input += "end\n";
  expected += "end\n";
  EXPECT_EQ(filter_utf8(input), expected);
}

}  // namespace
}  // namespace ksmend
