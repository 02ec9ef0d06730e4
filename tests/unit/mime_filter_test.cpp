#include "mime/mime_filter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "charset/cp949.h"
#include "charset/utf8_output.h"
#include "nomsb/model.h"
#include "nomsb/restorer.h"
#include "line_loop/line_pieces.h"
#include "mime/body_decode.h"
#include "reference/piecewise_lines.h"

namespace ksmend {
namespace {

using namespace std::string_view_literals;

struct Run {
  bool utf8 = false;
  std::optional<LineType> forced = std::nullopt;
};

std::string mime(std::string_view input, Run run = {}) {
  static Utf8Output utf8(*Cp949Table::from_iconv());
  static KsOutput ks;
  static NomsbTextModel model(NomsbModel::builtin());
  const FilterOptions options{.mode = {.forced = run.forced},
                              .output = run.utf8 ? static_cast<TextOutput*>(&utf8) : &ks,
                              .nomsb = &model,
                              .words_by_charset = true};
  MemoryLines lines(input);
  ByteSink out;
  filter_mime(lines, options, out);
  return std::string(out.view());
}

constexpr std::string_view from_line = "From a@example.kr Sun Dec 13 09:00:00 2026\n";

// Regression, issue 15: lines looked ahead were replayed with the live
// input as the source of continuation lines, so a soft line break pulled
// line 33 in behind line 1.
TEST(MimeFilter, ForcedModeKeepsLineOrderPastTheLookAhead) {
  std::string body = "first line=\n";
  std::string expected_body = "first line";
  for (int k = 2; k <= 40; ++k) {
    body += "line" + std::to_string(k) + "\n";
    expected_body += "line" + std::to_string(k) + "\n";
  }
  const std::string head = std::string(from_line) + "Subject: s\n\n";
  EXPECT_EQ(mime(head + body, {.forced = LINE_QP}), head + expected_body);
}

// Regression, issue 15: a raw ISO-2022-KR header line was read as
// stripped text.
// A decoded line longer than 998 bytes, its line end aside, is written
// Quoted-Printable; so is one that quoting its "From " would make so long.
TEST(MimeFilter, DecodedLinesAtTheLimitStay8Bit) {
  const struct {
    std::string line;
    std::string_view end;
    bool quoted_printable;
  } cases[] = {
      {std::string(998, 'x'), "\n", false},
      {std::string(999, 'x'), "\n", true},
      {std::string(997, 'x'), "\r\n", false},
      {std::string(998, 'x'), "\r\n", false},
      {"From " + std::string(992, 'x'), "\n", false},
      {"From " + std::string(993, 'x'), "\n", true},
  };
  for (const auto& c : cases) {
    const std::string end(c.end);
    const std::string in = std::string(from_line) + "MIME-Version: 1.0" + end +
                           "Content-Type: text/plain; charset=us-ascii" + end +
                           "Content-Transfer-Encoding: quoted-printable" + end + end + c.line +
                           end + "short" + end;
    const std::string out = mime(in);
    EXPECT_EQ(out.find("quoted-printable") != std::string::npos, c.quoted_printable)
        << c.line.size() << (c.end.size() == 2 ? " CR LF" : "");
  }
}

TEST(MimeFilter, IsoHeaderLineIsDecoded) {
  const std::string in = std::string(from_line) + "Subject: \x1b$)C\x0eGQ1[\x0f ok\n\nSee you at the meeting.\n";
  EXPECT_EQ(mime(in), std::string(from_line) + "Subject: \xc7\xd1\xb1\xdb ok\n\nSee you at the meeting.\n");
  EXPECT_EQ(mime(in, {.utf8 = true}),
            std::string(from_line) + "Subject: \xed\x95\x9c\xea\xb8\x80 ok\n\nSee you at the meeting.\n");
}

// Regression, issue 15: EUC-KR bytes that happen to be valid UTF-8 (C3 B6
// C8 B8) were kept as UTF-8 in a part that declares euc-kr.
TEST(MimeFilter, DeclaredCharsetWinsOverTheUtf8Guess) {
  const std::string in = std::string(from_line) +
                         "MIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n"
                         "Content-Transfer-Encoding: quoted-printable\n\n=C3=B6=C8=B8\n";
  const std::string out = mime(in, {.utf8 = true});
  EXPECT_NE(out.find("\xec\xb2\xa0\xed\x9a\x8c\n"), std::string::npos) << out;  // 철회
}

// A decoded text keeps its last line end: the one before a boundary is
// the boundary's (RFC 2046), so text that ends in a line feed is followed
// by another. Regression, issue 36: the payload "abc\n" read back "abc".
TEST(MimeFilter, DecodedTextKeepsItsLastLineEndBeforeABoundary) {
  for (const std::string_view body : {"YWJjCg==\n"sv, "abc=0A\n"sv, "abc\n\n"sv}) {
    const bool qp = !body.starts_with("YWJj");
    const std::string in =
        std::string(from_line) +
        "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
        "Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: " +
        (qp ? "quoted-printable" : "base64") + "\n\n" + std::string(body) + "--b--\n";
    const std::string out = mime(in);
    EXPECT_NE(out.find("\n\nabc\n\n--b--\n"), std::string::npos) << out;
  }
}

// A part written all ASCII keeps its label where that charset spells
// ASCII as ASCII, and only there: EBCDIC converted to UTF-8 is ASCII
// bytes that EBCDIC's label would misname. Regressions, issue 36.
TEST(MimeFilter, AnAsciiPartKeepsALabelThatSpellsAscii) {
  const std::string head = std::string(from_line) + "MIME-Version: 1.0\nContent-Type: text/plain; charset=";
  const std::string ascii =
      mime(head + "us-ascii\nContent-Transfer-Encoding: quoted-printable\n\nok=20\n", {.utf8 = true});
  EXPECT_NE(ascii.find("charset=us-ascii\n"), std::string::npos) << ascii;
  const std::string ebcdic =
      mime(head + "cp273\nContent-Transfer-Encoding: base64\n\nx9G1\n", {.utf8 = true});
  EXPECT_NE(ebcdic.find("charset=utf-8\n"), std::string::npos) << ebcdic;
  EXPECT_EQ(mime(ebcdic, {.utf8 = true}), ebcdic);
}

// Regression, issue 15: an HTML part converted to UTF-8 kept a <meta> that
// named its old charset.
TEST(MimeFilter, HtmlMetaNamesTheNewCharset) {
  const std::string in =
      std::string(from_line) +
      "MIME-Version: 1.0\nContent-Type: text/html; charset=ks_c_5601-1987\n"
      "Content-Transfer-Encoding: quoted-printable\n\n<html><head>\n"
      "<meta http-equiv=3D\"Content-Type\" content=3D\"text/html; charset=3Dks_c_5601-1987\">\n"
      "</head><body>=C7=D1 charset=3Dks_c_5601-1987</body></html>\n";
  const std::string out = mime(in, {.utf8 = true});
  EXPECT_NE(out.find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"),
            std::string::npos)
      << out;
  // Only the meta changes.
  EXPECT_NE(out.find("\xed\x95\x9c charset=ks_c_5601-1987</body>"), std::string::npos) << out;
}

// Regression, issue 15: attachment names written as an encoded word in
// quotes (Outlook Express) were left encoded.
TEST(MimeFilter, QuotedEncodedWordNamesBecomeRfc2231) {
  const std::string attachment =
      "--b\nContent-Type: application/zip;\n\tname=\"=?ks_c_5601-1987?B?wda80rfPLnppcA==?=\"\n"
      "Content-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment; filename=\"=?ks_c_5601-1987?B?wda80rfPLnppcA==?=\"\n\n"
      "UEsDBA==\n--b--\n";
  const std::string in = std::string(from_line) +
                         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n" +
                         attachment;
  const std::string utf8 = mime(in, {.utf8 = true});
  EXPECT_NE(utf8.find("Content-Type: application/zip;\n\tname*=utf-8''%EC%A3%BC%EC%86%8C%EB%A1%9D.zip\n"),
            std::string::npos)
      << utf8;
  EXPECT_NE(utf8.find("Content-Disposition: attachment; "
                      "filename*=utf-8''%EC%A3%BC%EC%86%8C%EB%A1%9D.zip\n\nUEsDBA==\n--b--\n"),
            std::string::npos)
      << utf8;
  // In KSC-5601 the name's charset is one iconv(3) knows: EUC-KR for KS
  // X 1001 (ks_c_5601-1987 is Microsoft's name, which readers do not know).
  const std::string ks = mime(in);
  EXPECT_NE(ks.find("filename*=euc-kr''%C1%D6%BC%D2%B7%CF.zip\n"), std::string::npos) << ks;
}

// Regression, issue 15: the display names of address fields stayed
// stripped; the addresses themselves never change.
TEST(MimeFilter, StrippedDisplayNamesAreRestored) {
  const std::string in = std::string(from_line) +
                         "From: H+1f5? <kim35@example.kr>\n"
                         "To: \"1hC6<v\" <cho0018@unitel.example.co.kr>, lee@example.kr\n"
                         "Message-ID: <0319DBE0.H+1f5?@example.kr>\n\nbody\n";
  const std::string out = mime(in);
  EXPECT_NE(out.find("From: \xc8\xab\xb1\xe6\xb5\xbf <kim35@example.kr>\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("To: \"\xb1\xe8\xc3\xb6\xbc\xf6\" <cho0018@unitel.example.co.kr>, "
                     "lee@example.kr\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Message-ID: <0319DBE0.H+1f5?@example.kr>\n"), std::string::npos) << out;
}

// A body passes a line longer than the reader holds on in pieces, so that
// memory does not follow it; the output and the counts are those of whole
// lines, whatever the pieces: in a copied part, and in text parts, encoded
// or not, stripped, shifted or plain. Long lines that start as a boundary
// (one with blanks behind it is one) are read whole, and still end the
// body; a "From " line not after an empty line does not.
std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t k = 0; k < times; ++k) out += text;
  return out;
}

TEST(MimeFilter, LongLinesOfABodyComeInPieces) {
  const std::string long_data(3000, 'Q');
  const std::string in =
      std::string(from_line) +
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
      "Content-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: quoted-printable\n\n" +
      "=C7=D1" + long_data + "\n--B\nContent-Type: application/octet-stream\n\n" + long_data +
      "\n--not the boundary " + long_data + "\n" + std::string(2000, ' ') + "\nFrom inside " +
      long_data + "\n--B" + std::string(2000, ' ') + "\nContent-Type: image/png\n\n" + long_data +
      "\n\nFrom b@example.kr Sun Dec 13 09:00:01 2026\nSubject: x\n\n" + long_data +
      "\n\nFrom c@example.kr Sun Dec 13 09:00:02 2026\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=C\n\n--C\nContent-Type: text/plain\n\n" +
      repeated("GQ1[@L :80|5H ", 300) + "\n--C\nContent-Type: text/plain; charset=iso-2022-kr\n\n" +
      "\x1b$)C\x0e" + repeated("GQ1[ ", 700) + "\x0f\n--C\nContent-Type: text/plain; charset=euc-kr\n"
      "Content-Transfer-Encoding: base64\n\n" + repeated("x9Gx2w==", 500) + "\n--C\n"
      "Content-Type: text/plain\n\nSubject: " + repeated("=?EUC-KR?B?x9Gx2w==?= ", 200) + "\n--C--\n";
  static Utf8Output utf8_output(*Cp949Table::from_iconv());
  static KsOutput ks;
  static NomsbTextModel model(NomsbModel::builtin());
  for (const bool utf8 : {false, true}) {
    const FilterOptions options{.output = utf8 ? static_cast<TextOutput*>(&utf8_output) : &ks,
                                .nomsb = &model,
                                .words_by_charset = true};
    MemoryLines whole(in);
    ByteSink expected;
    const FilterStats want = filter_mime(whole, options, expected);
    for (const std::size_t capacity : {1U, 2U, 4U, 5U, 6U, 64U, 1000U, 2999U, 3000U, 3001U}) {
      reference::PiecewiseLines pieces(in, capacity);
      ByteSink out;
      const FilterStats got = filter_mime(pieces, options, out);
      EXPECT_EQ(out.view(), expected.view()) << capacity << (utf8 ? " utf8" : "");
      EXPECT_EQ(got.lines_read, want.lines_read) << capacity;
      EXPECT_EQ(got.bytes_read, want.bytes_read) << capacity;
      EXPECT_EQ(got.blank_lines, want.blank_lines) << capacity;
      EXPECT_EQ(got.lines_by_type, want.lines_by_type) << capacity;
      EXPECT_EQ(got.messages, want.messages) << capacity;
      EXPECT_EQ(got.header_blocks, want.header_blocks) << capacity;
    }
  }
}

// What the input writes whole, checked to be what it writes with its lines
// in pieces of each capacity.
// Converted lines wait to be converted a run at a time: what goes out
// otherwise (a line of encoded words, whole or in pieces past the
// window; the line end before a boundary) must come after them still.
TEST(MimeFilter, ConvertedLinesKeepTheirPlaceBesideWhatGoesOtherwise) {
  const std::string korean = "\xc7\xd1\xb1\xdb";  // 한글
  const std::string word = "=?EUC-KR?B?x9Gx2w==?=";
  const std::string long_words = word + repeated(" " + word, 60000);
  const std::string in = std::string(from_line) + "Subject: x\n\n" + korean + " one\n" + word + " two\n" + korean +
                         " three\n" + long_words + " four\n" + korean + " five\n\n" + std::string(from_line) +
                         "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=B\n\n--B\n"
                         "Content-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: quoted-printable\n\n"
                         "=C7=D1 six\n=C7=D1 seven\n--B--\n";
  const std::string out = mime(in, {.utf8 = true});
  std::size_t at = 0;
  for (const std::string_view line : {"\xed\x95\x9c\xea\xb8\x80 one\n"sv, " two\n"sv, " three\n"sv, " four\n"sv,
                                      " five\n\nFrom "sv, " six\n"sv, " seven\n--B--\n"sv}) {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << testing::PrintToString(line);
    at = found + line.size();
  }
}

// KSC-5601 output and the model, as a run without options has them.
const FilterOptions& ks_with_model() {
  static NomsbTextModel model(NomsbModel::builtin());
  static KsOutput ks;
  static const FilterOptions options{.output = &ks, .nomsb = &model, .words_by_charset = true};
  return options;
}

std::string written_alike_in_pieces(std::string_view in, const FilterOptions& options,
                                    std::initializer_list<std::size_t> capacities) {
  MemoryLines whole(in);
  ByteSink expected;
  (void)filter_mime(whole, options, expected);
  for (const std::size_t capacity : capacities) {
    reference::PiecewiseLines pieces(in, capacity);
    ByteSink out;
    (void)filter_mime(pieces, options, out);
    EXPECT_EQ(out.view(), expected.view()) << capacity;
  }
  return std::string(expected.view());
}

// A decoded line that comes in pieces, a byte above 0x7F in an early one
// and a shift-out in a later one, is judged whole as it is whole: 8-bit,
// so no ISO-2022-KR, its shift byte kept (found by fuzz_mime).
TEST(MimeFilter, AShiftLateInAnEightBitLineInPiecesIsKept) {
  const std::string in =
      "Content-Type:multipart/d;boundary=B\n\n--B\nContent-Transfer-Encoding:quoted-printable\n\n"
      ";\n~\ng\ne\nD\n\xf1\n\n;\n\x12\n\n\xc8ve; \x0e";
  const FilterOptions& options = ks_with_model();
  EXPECT_TRUE(written_alike_in_pieces(in, options, {1, 2, 3, 5, 8}).ends_with("\xc8ve; \x0e"));
  // So too a line cut by soft breaks, past the lines that make the plan.
  std::string broken = std::string(from_line) +
                       "MIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n"
                       "Content-Transfer-Encoding: quoted-printable\n\n";
  for (int k = 0; k < 40; ++k) broken += "=C7=D1 line\n";
  broken += "=C7=D1 abc=\n def \x0eGQ\x0f\nnext\n";
  MemoryLines lines(broken);
  ByteSink out;
  (void)filter_mime(lines, options, out);
  EXPECT_TRUE(out.view().ends_with("\xc7\xd1 abc def \x0eGQ\x0f\nnext\n")) << out.view();
}

// The line end of a line in pieces whose CR and LF come in two of them is
// its CR LF: before a boundary it is the boundary's, written as it came
// (found by fuzz_mime).
TEST(MimeFilter, ALineEndCutBetweenItsCrAndLfIsTheLines) {
  const std::string in =
      "Content-Type:multipart/d;boundary=B\n\n--B\nContent-Transfer-Encoding:quoted-printable\n\n"
      "\xb6\n\n\n\n\nT\n\x0c\n\x92\n\x1a\n\x8f\n!\nT\n\r\r\r\r\r\n--B";
  const FilterOptions& options = ks_with_model();
  EXPECT_TRUE(written_alike_in_pieces(in, options, {1, 2, 3, 5}).ends_with("\r\r\r\r\r\n--B"));
}

// A text part's line past the window is judged by it alone, in the part's
// plan as when it is written, whether it comes whole (a chunk of --jobs)
// or in pieces: stripped text restored, a sign past the window deciding
// nothing.
TEST(MimeFilter, ALinePastTheWindowIsJudgedByIt) {
  const std::string stripped = repeated("GQ1[@L :80|5H ", line_window / 14 + 1);
  const std::string in = std::string(from_line) + "Content-Type: text/plain\n\n" + stripped +
                         "\x0eGQ\x0f\nnext line\n";
  static NomsbTextModel model(NomsbModel::builtin());
  const FilterOptions options{.nomsb = &model};
  std::string first;
  for (const std::size_t capacity : {std::size_t{65536}, std::size_t{1} << 30}) {
    reference::PiecewiseLines pieces(in, capacity);
    ByteSink out;
    (void)filter_mime(pieces, options, out);
    const std::string_view got = out.view();
    EXPECT_NE(got.find("\xc7\xd1\xb1\xdb"), std::string_view::npos) << capacity;
    // Whole, the shift would have made the line ISO-2022-KR.
    EXPECT_NE(got.find("\x0e\xc7\xd1\x0f\nnext line\n"), std::string_view::npos) << capacity;
    if (first.empty()) first = got;
    EXPECT_TRUE(got == first) << capacity;
  }
}

// A part's first lines are decoded once, for its plan, and its body goes
// on from them; a line past the window among them comes to the body in
// pieces, and from it on the body decodes every line itself.
TEST(MimeFilter, AWindowLongLineAmongTheFirstTransferEncodedOnes) {
  const std::string han = "\xc7\xd1";
  struct Case {
    std::string_view encoding;
    std::string body;
    std::string decoded;
  };
  const std::size_t qp_times = line_window / 6 + 1;
  const std::size_t base64_times = line_window / 8 + 1;
  const Case cases[] = {
      {"quoted-printable", "=C7=D1 a=\n b\n" + repeated("=C7=D1", qp_times) + "\n=C7=D1 c=\n d\n",
       han + " a b\n" + repeated(han, qp_times) + "\n" + han + " c d\n"},
      // Six bytes to eight letters, 한한한; a group cut across lines.
      {"base64", "x9HH0cfR\n\nx9HH0c\nfR" + repeated("x9HH0cfR", base64_times) + "\nx9HH0cfR\n",
       repeated(han, 3 + 3 + 3 * base64_times + 3)},
  };
  static KsOutput ks;
  static NomsbTextModel model(NomsbModel::builtin());
  const FilterOptions options{.output = &ks, .nomsb = &model};
  for (const Case& c : cases) {
    const std::string in = std::string(from_line) +
                           "MIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n"
                           "Content-Transfer-Encoding: " + std::string(c.encoding) + "\n\n" + c.body;
    for (const std::size_t capacity : {std::size_t{65536}, std::size_t{1} << 30}) {
      reference::PiecewiseLines pieces(in, capacity);
      ByteSink out;
      (void)filter_mime(pieces, options, out);
      // Too long for 8bit, it is written Quoted-Printable.
      const std::string_view got = out.view();
      ASSERT_NE(got.find("Content-Transfer-Encoding: quoted-printable\n"), std::string_view::npos);
      MemoryLines lines(got.substr(got.find("\n\n") + 2));
      QpBodyDecoder qp;
      ByteSink decoded;
      for (std::string_view l; lines.next_line(l);) (void)qp.add(l, decoded);
      qp.finish(/*at_boundary=*/false, decoded);
      EXPECT_TRUE(decoded.view() == c.decoded) << c.encoding << " " << capacity;
    }
  }
}

}  // namespace
}  // namespace ksmend
