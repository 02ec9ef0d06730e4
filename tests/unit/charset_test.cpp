#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <string_view>

#include "charset/charset_names.h"
#include "charset/cp949.h"
#include "charset/utf8.h"
#include "charset/utf8_output.h"
#include "decode/decode.h"
#include "reference/cp949_reference.h"
#include "test_util.h"

namespace ksmend {
namespace {

using namespace std::string_view_literals;
using Case = test::DecodeCase;

// The table built into the program is iconv(3)'s, pair for pair.
TEST(Cp949Table, BuiltInIsIconvs) {
  const std::optional<Cp949Table> built = Cp949Table::builtin();
  const std::optional<Cp949Table> asked = Cp949Table::from_iconv();
  ASSERT_TRUE(built && asked);
  for (unsigned lead = 0; lead < 256; ++lead)
    for (unsigned trail = 0; trail < 256; ++trail)
      ASSERT_EQ(built->lookup(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)),
                asked->lookup(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)))
          << lead << " " << trail;
  EXPECT_EQ(built->size(), asked->size());
  EXPECT_FALSE(Cp949Table::over_steps({}).has_value());
}

// The static is built on the first call, so the loops over every pair and over 20000 random lines
// pay for the table once.
const Cp949Table& table() {
  static const Cp949Table t = *Cp949Table::from_iconv();
  return t;
}

// Takes a table of its own from a second from_iconv call, apart from the one in table(). One
// object serves every row, so what it writes for a row must not depend on the rows before it.
Utf8Output& output() {
  static Utf8Output o(*Cp949Table::from_iconv());
  return o;
}

// Passing no_charset leaves the choice to the bytes: "\xc7\xd1" comes out as 한, while a line that
// is UTF-8 already comes out unchanged. The result is copied because the view belongs to a sink
// that ends with this call.
std::string line_utf8(std::string_view in) {
  ByteSink out;
  output().write_line(in, no_charset, out);
  return std::string(out.view());
}

// Unlike line_utf8, this takes the header still encoded: write_header_words finds the words,
// undoes their Base64 or Quoted-Printable and converts each by its own label.
std::string header_utf8(std::string_view in) {
  ByteSink out;
  write_header_words(in, output(), out);
  return std::string(out.view());
}

// Decoded lines as ksmend writes them without --utf8, and their UTF-8.
constexpr Case line_cases[] = {
    {"hangul", "\xc7\xd1\xb1\xdb \xc6\xed\xc1\xf6\n"sv, "한글 편지\n"sv},
    {"hanja", "\xf9\xd3\xed\xae\n"sv, "漢字\n"sv},
    {"ks_symbols", "\xa1\xd8 \xa1\xa4 \xa8\xe7 \xa5\xe1 \xac\xe2\n"sv, "※ · ① α р\n"sv},
    {"cp949_only_syllable", "\x8c\x63\n"sv, "똠\n"sv},
    {"already_utf8", "한글 and café\n"sv, "한글 and café\n"sv},
    {"ascii", "plain text\n"sv, "plain text\n"sv},
    {"invalid_pair_kept", "\xc9\xa1 \xc7\xd1\n"sv, "\xc9\xa1 한\n"sv},
    {"lone_lead_at_end", "\xc7\xd1\xb1"sv, "한\xb1"sv},
    {"lone_lead_before_newline", "\xc7\xd1\xb1\n"sv, "한\xb1\n"sv},
    {"bytes_that_start_nothing", "\x80\xff\xc7\xd1\n"sv, "\x80\xff한\n"sv},
    {"nul", "\xc7\xd1\0\xb1\xdb\n"sv, "한\0글\n"sv},
    {"crlf", "\xc7\xd1\r\n"sv, "한\r\n"sv},
    {"extended_trail_is_ascii_letter", "\x81\x41\n"sv, "갂\n"sv},
    {"unmapped_pair_then_pair", "\xc9\xc7\xd1\n"sv, "\xc9한\n"sv},
    {"empty", ""sv, ""sv},
};

class Utf8Line : public testing::TestWithParam<Case> {};

TEST_P(Utf8Line, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(line_utf8(c.input), c.expected);
}

// The last argument supplies the test names. googletest wants them unique within a suite and made
// of letters, digits and underscores, so a new row needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Line, testing::ValuesIn(line_cases), test::RowName());

// Header lines: each word from its own charset; blanks between two words
// dropped, other text kept.
constexpr Case header_cases[] = {
    {"utf8_word", "Subject: =?UTF-8?B?7ZWc6riA?=\n"sv, "Subject: 한글\n"sv},
    {"euc_kr_word", "Subject: =?EUC-KR?B?x9Gx2w==?=\n"sv, "Subject: 한글\n"sv},
    {"ks_c_5601_word", "S: =?ks_c_5601-1987?Q?=C7=D1?=\n"sv, "S: 한\n"sv},
    {"cp949_only_in_word", "S: =?ks_c_5601-1987?Q?=8Cc?=\n"sv, "S: 똠\n"sv},
    {"iso_2022_kr_word", "S: =?ISO-2022-KR?B?GyQpQw5HUTFbDw==?=\n"sv, "S: 한글\n"sv},
    {"latin1_word", "S: =?ISO-8859-1?Q?caf=E9?=\n"sv, "S: café\n"sv},
    {"us_ascii_word", "S: =?us-ascii?Q?plain?=\n"sv, "S: plain\n"sv},
    // A label that names no charset: the bytes decide; bytes that read in
    // none, or do not fit their charset, leave the word as it was.
    {"no_charset_read_as_cp949", "S: =?x-unknown?Q?=C7=D1?=\n"sv, "S: 한\n"sv},
    {"no_charset_read_as_utf8", "S: =?korean?Q?=ED=95=9C?=\n"sv, "S: 한\n"sv},
    {"no_charset_unreadable_stays", "S: =?unknown-8bit?Q?=80=FF?=\n"sv,
     "S: =?unknown-8bit?Q?=80=FF?=\n"sv},
    {"bytes_that_do_not_fit_stay", "S: =?UTF-8?Q?=C7=D1?=\n"sv, "S: =?UTF-8?Q?=C7=D1?=\n"sv},
    {"us_ascii_on_euc_kr", "S: =?us-ascii?Q?=C7=D1?=\n"sv, "S: 한\n"sv},
    {"folded_words_joined", "S: =?UTF-8?Q?a?= \n =?UTF-8?Q?b?=\n"sv, "S: ab\n"sv},
    {"fold_before_text_kept", "S: =?UTF-8?Q?a?=\n b\n"sv, "S: a\n b\n"sv},
    {"language_suffix", "S: =?EUC-KR*ko?Q?=C7=D1?=\n"sv, "S: 한\n"sv},
    {"charset_any_case", "S: =?Euc-Kr?q?=C7=D1?=\n"sv, "S: 한\n"sv},
    {"adjacent_words_joined", "S: =?EUC-KR?Q?=C8=B8?= =?EUC-KR?Q?=C0=C7?=\n"sv, "S: 회의\n"sv},
    {"words_split_by_tab_and_spaces", "S: =?UTF-8?Q?a?= \t =?UTF-8?Q?b?= c\n"sv, "S: ab c\n"sv},
    {"text_between_words_kept", "S: =?UTF-8?Q?a?= and =?UTF-8?Q?b?=\n"sv, "S: a and b\n"sv},
    {"blank_after_last_word_kept", "S: =?UTF-8?Q?a?=  \n"sv, "S: a  \n"sv},
    {"raw_euc_kr_beside_word", "S: \xc7\xd1 =?UTF-8?B?6riA?=\n"sv, "S: 한 글\n"sv},
    {"failed_word_kept", "S: =?EUC-KR?X?abc?= =?EUC-KR?Q?=C7=D1?=\n"sv, "S: =?EUC-KR?X?abc?= 한\n"sv},
};

class Utf8Header : public testing::TestWithParam<Case> {};

TEST_P(Utf8Header, Table) {
  const Case& c = GetParam();
  EXPECT_EQ(header_utf8(c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Header, testing::ValuesIn(header_cases), test::RowName());

TEST(Cp949Table, EveryCharacterConvertsBackToItsPair) {
  // Keyed by code point, with the pair packed as the value: 0xc7 and 0xd1 are stored as 0xc7d1.
  // When a second pair gives a code point already present, emplace inserts nothing and reports
  // false, which fails the test.
  std::map<std::uint32_t, unsigned> seen;
  for (unsigned lead = 0x81; lead < 0xff; ++lead) {
    for (unsigned trail = 0x41; trail < 0xff; ++trail) {
      const std::uint32_t u =
          table().lookup(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
      // Zero means the pair has no character. The loops run over the gaps of the code page as
      // well, so these are skipped, not counted as errors.
      if (u == 0) continue;
      // The pair goes through the reference converter, so the check below covers the encoded bytes
      // and not just the number from the table.
      const std::string utf8 = reference::cp949_to_utf8_plain(
          table(), std::string{static_cast<char>(lead), static_cast<char>(trail)});
      ASSERT_TRUE(is_valid_utf8(utf8)) << lead << " " << trail;
      // Each character comes from one pair only, so the conversion can be
      // undone.
      ASSERT_TRUE(seen.emplace(u, lead << 8 | trail).second) << std::hex << lead << trail;
    }
  }
  // KS X 1001 with the extra syllables of code page 949.
  EXPECT_EQ(table().size(), 17048U);
}

// The block-wise converter against the byte-by-byte walk, on lines of
// random length over bytes that make pairs, gaps and broken pairs; and
// over pairs that are all characters (Hangul, and symbols of two UTF-8
// bytes as 0xA1A4 is), which no block leaves to the byte walk.
TEST(Cp949Table, BlocksMatchByteByByteWalk) {
  for (const std::string_view alphabet : {"\xb0\xc7\xd1\xa1\xfe\xff\x80\x81\x41\x5b\xc9 a\n\0"sv,
                                          "\xb0\xc7\xd1\xa1\xa4 a\n"sv}) {
    test::RandomLines lines(alphabet, 0, 300, 949);
    for (int round = 0; round < 20000; ++round) {
      const std::string line = lines.next();
      ByteSink out;
      table().convert(line, out);
      ASSERT_EQ(out.view(), reference::cp949_to_utf8_plain(table(), line)) << round;
    }
  }
}

// The rows sit on the edges of UTF-8: C0 AF is an overlong '/', ED A0 80 would be the surrogate
// U+D800, and F4 90 80 80 would be U+110000, one past the last code point. C2 A1 is both valid
// UTF-8 and a possible EUC-KR pair, so validity alone does not prove what the writer meant.
constexpr struct {
  std::string_view name, text;
  bool valid;
} utf8_cases[] = {
    {"ascii_and_nul", "abc\0\n"sv, true},
    {"hangul", "한글"sv, true},
    {"four_bytes", "\xf0\x9f\x98\x80"sv, true},
    {"euc_kr", "\xc7\xd1\xb1\xdb"sv, false},
    {"euc_kr_that_is_utf8", "\xc2\xa1"sv, true},
    {"overlong", "\xc0\xaf"sv, false},
    {"surrogate", "\xed\xa0\x80"sv, false},
    {"above_10ffff", "\xf4\x90\x80\x80"sv, false},
    {"truncated", "\xed\x95"sv, false},
    {"lone_continuation", "a\x80"sv, false},
};

TEST(IsValidUtf8, Table) {
  for (const auto& c : utf8_cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
}

// Labels match in any letter case and a language suffix such as "*ko" is ignored. A real charset
// with no kind of its own is "other", while a label that names no charset is "unknown"; the header
// rows above show that for such labels the bytes decide.
TEST(CharsetNames, Kinds) {
  const struct {
    std::string_view label;
    Charset::Kind kind;
  } rows[] = {
      {"EUC-KR", Charset::cp949},      {"ks_c_5601-1987", Charset::cp949},
      {"KSC5601", Charset::cp949},     {"uhc", Charset::cp949},
      {"CP949*ko", Charset::cp949},    {"iso-2022-KR", Charset::iso2022kr},
      {"Utf-8", Charset::utf8},        {"US-ASCII", Charset::us_ascii},
      {"iso-8859-1", Charset::latin1}, {"windows-1252", Charset::latin1},
      {"koi8-r", Charset::other},      {"ISO-2022-JP", Charset::other},
      {"", Charset::none},             {"korean", Charset::unknown},
      {"x-unknown", Charset::unknown}, {"unknown-8bit", Charset::unknown},
      {"a b", Charset::unknown},
  };
  for (const auto& r : rows) EXPECT_EQ(charset_named(r.label).kind, r.kind) << r.label;
  // A label of 10240 letters, far longer than a charset name, must still get an ordinary answer.
  EXPECT_EQ(charset_named(std::string(10240, 'x')).kind, Charset::unknown);
}

TEST(CharsetNames, WhatBytesAre) {
  // Plain ASCII reads the same in the charsets tested here, so it gives no evidence for one of
  // them.
  EXPECT_EQ(charset_of_bytes("plain").kind, Charset::none);
  EXPECT_EQ(charset_of_bytes("한글").kind, Charset::utf8);
  // The last pair, 0x8c 0x63, lies outside KS X 1001, whose bytes both start at 0xa1, so the
  // extended pairs of CP949 must count too.
  EXPECT_EQ(charset_of_bytes("\xc7\xd1\xb1\xdb \x8c\x63"sv).kind, Charset::cp949);
  EXPECT_EQ(charset_of_bytes("\x80\xff"sv).kind, Charset::unknown);
  EXPECT_EQ(charset_of_bytes("\xc7"sv).kind, Charset::unknown);  // a lead at the end
}

// EUC-KR eight bytes at a time answers as a walk of its pairs, whatever
// the bytes and wherever a word of eight ends: byte classes that decide
// (ASCII, A1, FE, 80, A0, FF) in random runs of every length to 40.
TEST(CharsetNames, EucKrAsItsPairs) {
  const auto walk = [](std::string_view b) {
    for (std::size_t i = 0; i < b.size(); ++i) {
      const auto c = static_cast<unsigned char>(b[i]);
      if (c < 0x80) continue;
      if (c < 0xa1 || c == 0xff || i + 1 == b.size()) return false;
      const auto t = static_cast<unsigned char>(b[++i]);
      if (t < 0xa1 || t == 0xff) return false;
    }
    return true;
  };
  constexpr std::string_view bytes = "a \xa1\xfe\xc7\xd1\x80\xa0\xff"sv;
  std::mt19937 random(5601);
  int euc_kr = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    const std::size_t length = random() % 41;
    // Mostly good pairs, so that long runs of them are tried too.
    while (text.size() < length) {
      const unsigned pick = random() % 16;
      if (pick < 6) text += "\xc7\xd1";
      else if (pick < 10) text += ' ';
      else text += bytes[random() % bytes.size()];
    }
    const bool want = walk(text);
    euc_kr += want ? 1 : 0;
    ASSERT_EQ(is_euc_kr(text), want) << ::testing::PrintToString(text);
  }
  EXPECT_GT(euc_kr, 20000);  // both answers well tried
  EXPECT_LT(euc_kr, 180000);
}

// Korean under a Latin-1 label against real Latin-1, whose accented
// letters stand alone, or pair outside Hangul (u-umlaut and sharp s).
TEST(CharsetNames, KoreanUnderLatin1) {
  // Six Hangul syllables, enough for the limit of 4 in the next check; the one after it has only
  // two and is refused.
  const std::string korean = "\xc7\xd1\xb1\xdb\xc0\xbb \xbe\xb2\xb4\xc2\xb4\xd9";
  EXPECT_TRUE(reads_as_euc_kr_hangul(korean, 4));
  EXPECT_FALSE(reads_as_euc_kr_hangul("\xc7\xd1\xb1\xdb", 4));  // too few to be sure
  // The Western samples run with a limit of 1, the strictest test: a single Hangul pair seen in
  // them would make the check fail.
  EXPECT_FALSE(reads_as_euc_kr_hangul("caf\xe9 \xe0 \xe9l\xe9gant", 1));  // French
  // 0xfc 0xdf does form a pair, but among the hanja. The literals are split because a hex escape
  // takes in every hex digit behind it, and the "e" would become part of "\xdf".
  EXPECT_FALSE(reads_as_euc_kr_hangul("Gr\xfc\xdf" "e s\xfc\xdf" "e F\xfc\xdf" "e", 1));  // German
  EXPECT_FALSE(reads_as_euc_kr_hangul("\xbfQu\xe9 tal? Ma\xf1" "ana", 1));  // Spanish
  EXPECT_FALSE(reads_as_euc_kr_hangul("GR\xdcSSE AUS M\xdc" "NCHEN", 1));  // German capitals
  EXPECT_FALSE(reads_as_euc_kr_hangul("\xfc\xdf \xfc\xdf \xfc\xdf \xfc\xdf \xfc\xdf", 4));  // pairs, no Hangul
}

// Eight bytes of KS X 1001 jamo spell a syllable that has no code of its
// own (Python's EUC-KR codec reads them so); anything else stays jamo.
TEST(Cp949Table, EightByteJamoSequencesBecomeTheirSyllable) {
  // A sequence is the filler 0xa4 0xd4, then initial, vowel and final of two bytes each. In "ttom"
  // these are ㄸ, ㅗ and ㅁ, which make 똠. A filler in the last place means no final, as in 쓔. ㄸ
  // cannot close a syllable, so that row stays jamo.
  const Case rows[] = {
      {"ttom", "\xa4\xd4\xa4\xa8\xa4\xc7\xa4\xb1\n"sv, "똠\n"sv},
      {"no_final", "\xa4\xd4\xa4\xb6\xa4\xd0\xa4\xd4"sv, "쓔"sv},
      {"within_a_line", "x\xa4\xd4\xa4\xbd\xa4\xc6\xa4\xbd y"sv, "x폪 y"sv},
      {"filler_alone", "\xa4\xd4 \xc7\xd1"sv, "\u3164 한"sv},
      {"no_initial", "\xa4\xd4\xa4\xd4\xa4\xbf\xa4\xd4"sv, "\u3164\u3164ㅏ\u3164"sv},
      {"final_that_cannot_end", "\xa4\xd4\xa4\xa1\xa4\xbf\xa4\xa8"sv, "\u3164ㄱㅏㄸ"sv},
      {"cut_short", "\xa4\xd4\xa4\xa1\xa4\xbf"sv, "\u3164ㄱㅏ"sv},
      {"after_a_block_of_hangul",
       "\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1"
       "\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1"
       "\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1\xc7\xd1"
       "\xa4\xd4\xa4\xa8\xa4\xc7\xa4\xb1"sv,
       "한한한한한한한한한한한한한한한한한한한한한한한한한한한한한한한한똠"sv},
  };
  for (const Case& c : rows) {
    ByteSink out;
    table().convert(c.input, out);
    EXPECT_EQ(out.view(), c.expected) << c.name;
  }
  // Calls the composing step directly on the bytes of the "ttom" row, which tells a fault in
  // composing from one in finding the sequence within a line.
  EXPECT_EQ(jamo_syllable("\xa4\xd4\xa4\xa8\xa4\xc7\xa4\xb1"sv), U'똠');
}

}  // namespace
}  // namespace ksmend
