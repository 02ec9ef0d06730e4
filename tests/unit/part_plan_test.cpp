#include "mime/part_plan.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_source.h"
#include "test_util.h"

namespace ksmend {
namespace {

using Action = PartPlan::Action;

struct Case {
  std::string_view name;
  std::string_view header = "";  // the header block, its blank line included
  std::string_view body = "";
  bool message = false;  // a message's own header block
  bool utf8 = false;
  bool forced = false;
  Action action;
  TransferEncoding encoding = TransferEncoding::none;
  std::string_view new_charset = "";
  bool nomsb = false;
  bool rewrite_meta = false;
  bool eight_bit_label_kept = false;  // decoded, its label left as it was
  bool whole = false;  // the body is all there is of it
  // Lets googletest print a failing row by its name instead of dumping the bytes of the struct; it
  // is found by argument-dependent lookup, so it must stay a friend or move to the same namespace.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// Two Korean sentences with their 8th bits stripped.
constexpr std::string_view stripped_lines = "GQ1[@L :80|5H 1[@; @P>n :8>R=@4O4Y.\n"
                                            "?@7!5H 8^@O@; 4Y=C ?->n :>4O4Y.\n";

// Stripped lines that the byte-pair rules turn down (ASCII words, options
// and brackets beside the Korean) but the model reads.
constexpr std::string_view stripped_mixed_lines =
    "pmfont8& <3A$GOAv >J>F55 5H4Y. 8& AvA$GR 6'?! [Script=Hangul]@; ;)8TAv\n"
    "/etc, /bin, /sbin, /lib, /dev 1W8.0m /usr4B 9]5e=C 7gF. FDF<<G(/)?! 5i>n\n";

const Case cases[] = {
    // A body is shown stripped by the model's own reading too, where it
    // makes characters of a good share of the line: the rules need not
    // agree. Quote markers alone count neither way; lines without the
    // blanks of words (uuencoded data) and lists of figures show nothing.
    // Regressions, issue 37.
    {.name = "stripped_mixed_lines_shown_by_the_model",
     .header = "Content-Type: text/plain; charset=euc-kr\n\n",
     .body = stripped_mixed_lines,
     .action = Action::text,
     .new_charset = "euc-kr",
     .nomsb = true},
    {.name = "quote_markers_count_neither_way",
     .header = "Content-Type: text/plain; charset=euc-kr\n\n",
     .body = ">\n>\n> GQ1[@L :80|5H 1[@; @P>n :8>R=@4O4Y.\n>\n",
     .action = Action::text,
     .new_charset = "euc-kr",
     .nomsb = true},
    // Most lines that count must read as stripped: half is not enough,
    // however the lines before decide, and English first does not hide
    // the stripped lines after it.
    {.name = "half_the_lines_stripped_is_not_most",
     .header = "Content-Type: text/plain; charset=euc-kr\n\n",
     .body = "Please see the notes below.\nThey came this morning.\n"
             "GQ1[@L :80|5H 1[@; @P>n :8>R=@4O4Y.\n"
             "?@7!5H 8^@O@; 4Y=C ?->n :>4O4Y.\n",
     .action = Action::text},
    {.name = "most_lines_stripped_after_english",
     .header = "Content-Type: text/plain; charset=euc-kr\n\n",
     .body = "Please see the notes below.\n"
             "GQ1[@L :80|5H 1[@; @P>n :8>R=@4O4Y.\n"
             "?@7!5H 8^@O@; 4Y=C ?->n :>4O4Y.\n",
     .action = Action::text,
     .new_charset = "euc-kr",
     .nomsb = true},
    // Lines written otherwise than they came make the part 8-bit text:
    // an encoded word in a body that declares nothing, a shifted line in
    // one that declares Korean. Signs that decide nothing before them
    // ('=' alone, any '=' where only shifts count, a form feed) are
    // passed over, whatever line comes next.
    {.name = "encoded_word_on_a_later_line_of_an_undeclared_body",
     .header = "Subject: s\n\n",
     .body = "a = b\nc == d\nsee =?euc-kr?B?x9Gx2w==?= here\nend\n",
     .message = true,
     .action = Action::text,
     .new_charset = "euc-kr"},
    {.name = "signs_that_decide_nothing_change_nothing",
     .header = "Subject: s\n\n",
     .body = "a = b\nc == d\nsee =?euc-kr?B? here\nend\n",
     .message = true,
     .action = Action::text},
    {.name = "shifted_line_after_equals_signs",
     .header = "Content-Type: text/plain; charset=euc-kr\n\n",
     .body = "a = b\nsee =?euc-kr?B?x9Gx2w==?= here\npage\x0c break\n\x0eGQ1[ :80|5H\nend\n",
     .action = Action::text,
     .new_charset = "euc-kr"},
    {.name = "uuencoded_lines_show_nothing",
     .header = "Content-Type: text/plain; charset=euc-kr\n\n",
     .body = "begin 644 report.hwp\n"
             "MX(+8M2MFSUZ5/`)OX_S,U67)_\\Y^B\\0JD+.YDETC7!)/H>WN'2J#'\\\\I923^\n"
             "M?;4F-(@-PM&`V2QCS3D4`(=PLJ#?\"JG51H6CGG/8JJSSGA\"2W\\EXA=C/YD91\n"
             "M:X^!N\\<:W67E%4Y'>^^>^0'_85*?S\"%&X_Z.C4OZ.?<:GW$_C^5_2>05PC4N\n`\nend\n",
     .action = Action::text},
    {.name = "figures_show_nothing",
     .header = "Content-Type: text/plain; charset=euc-kr\n\n",
     .body = "are OK 4484 4193! 370! 20 41\nthe price is 5518 5518 and 1240 2201.\n",
     .action = Action::text},
    {.name = "attachment_copied",
     .header = "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n",
     .body = "AAAA\n",
     .action = Action::copy},
    {.name = "unknown_encoding_copied",
     .header = "Content-Type: text/plain\nContent-Transfer-Encoding: x-uuencode\n\n",
     .action = Action::copy},
    {.name = "declared_base64_that_is_not",
     .header = "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n",
     .body = "Not Base64 at all.\n",
     .action = Action::copy},
    // A converted Korean part is labelled by what its bytes need, with
    // names iconv(3) knows: Microsoft's names for code page 949 stand for
    // text that may hold its extra syllables anywhere.
    {.name = "qp_ks_c_5601_is_cp949",
     .header = "Content-Type: text/plain; charset=ks_c_5601-1987\n"
               "Content-Transfer-Encoding: quoted-printable\n\n",
     .body = "=C7=D1=B1=DB\n",
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "cp949"},
    {.name = "qp_ks_x_1001_is_euc_kr",
     .header = "Content-Type: text/plain; charset=euc-kr\n"
               "Content-Transfer-Encoding: quoted-printable\n\n",
     .body = "=C7=D1=B1=DB\n",
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "euc-kr"},
    {.name = "qp_cp949_syllables_are_cp949",
     .header = "Content-Type: text/plain; charset=euc-kr\n"
               "Content-Transfer-Encoding: quoted-printable\n\n",
     .body = "=8Cc=B9=E6\n",
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "cp949"},
    {.name = "qp_cp949_syllables_on_a_later_line_are_cp949",
     .header = "Content-Type: text/plain; charset=euc-kr\n"
               "Content-Transfer-Encoding: quoted-printable\n\n",
     .body = "=C7=D1=B1=DB\nplain\n=C7=D1 =8Cc=B9=E6\n",
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "cp949"},
    {.name = "text_attachment_copied",
     .header = "Content-Type: text/plain; charset=euc-kr\n"
               "Content-Disposition: attachment; filename=\"memo.txt\"\n"
               "Content-Transfer-Encoding: base64\n\n",
     .body = "x9Gx2w==\n",
     .utf8 = true,
     .action = Action::copy},
    // Labels that name no charset, and Korean labelled Latin-1, go by
    // their bytes; bytes that read in no charset keep their label.
    {.name = "no_charset_over_euc_kr",
     .header = "Content-Type: text/plain; charset=korean\n\n",
     .body = "\xc7\xd1\xb1\xdb\xc0\xbb \xbe\xb2\xb4\xc2\xb4\xd9\n",
     .utf8 = true,
     .action = Action::text,
     .new_charset = "utf-8"},
    {.name = "no_charset_over_utf8_in_ksc_output",
     .header = "Content-Type: text/plain; charset=x-unknown\n\n",
     .body = "한글을 씁니다\n",
     .action = Action::text,
     .new_charset = "utf-8"},
    {.name = "no_charset_over_neither",
     .header = "Content-Type: text/plain; charset=unknown-8bit\n"
               "Content-Transfer-Encoding: quoted-printable\n\n",
     .body = "=80=FF=FE\n",
     .utf8 = true,
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .eight_bit_label_kept = true},
    {.name = "korean_labelled_latin1",
     .header = "Content-Type: text/plain; charset=iso-8859-1\n\n",
     .body = "\xc7\xd1\xb1\xdb\xc0\xbb \xbe\xb2\xb4\xc2\xb4\xd9\n",
     .action = Action::text,
     .new_charset = "euc-kr"},
    {.name = "french_stays_latin1",
     .header = "Content-Type: text/plain; charset=iso-8859-1\n\n",
     .body = "Ça a été très élégant\n",
     .action = Action::text},
    {.name = "qp_korean_to_utf8",
     .header = "Content-Type: text/plain; charset=euc-kr\n"
               "Content-Transfer-Encoding: quoted-printable\n\n",
     .utf8 = true,
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "utf-8"},
    {.name = "iso_2022_kr_becomes_euc_kr",
     .header = "Content-Type: text/plain; charset=ISO-2022-KR\n\n",
     .action = Action::text,
     .new_charset = "euc-kr"},
    {.name = "eight_bit_korean_unchanged",
     .header = "Content-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: 8bit\n\n",
     .body = "\xc7\xd1\xb1\xdb\n",
     .action = Action::text,
     .encoding = TransferEncoding::eight_bit},
    {.name = "stripped_korean_restored",
     .header = "Content-Type: text/plain; charset=euc-kr\n\n",
     .body = stripped_lines,
     .action = Action::text,
     .new_charset = "euc-kr",
     .nomsb = true},
    {.name = "us_ascii_taken_at_its_word",
     .header = "Content-Type: text/plain; charset=us-ascii\n\n",
     .body = stripped_lines,
     .action = Action::text},
    {.name = "html_meta_follows_the_charset",
     .header = "Content-Type: text/html; charset=euc-kr\n"
               "Content-Transfer-Encoding: base64\n\n",
     .body = "PGh0bWw+\n",
     .utf8 = true,
     .action = Action::text,
     .encoding = TransferEncoding::base64,
     .new_charset = "utf-8",
     .rewrite_meta = true},
    {.name = "undeclared_qp_body",
     .header = "Subject: x\n\n",
     .body = "=C7=D1=B1=DB\n=B1=DB=C7=D1\n",
     .message = true,
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "euc-kr"},
    // Without a declaration, plain words stay plain however Base64 their
    // letters; a block of full lines, or letters that decode to text, is
    // Base64.
    {.name = "undeclared_one_word_reply",
     .header = "Subject: x\n\n",
     .body = "Thanks\n",
     .message = true,
     .action = Action::text},
    {.name = "undeclared_four_letter_words",
     .header = "Subject: x\n\n",
     .body = "TODO\ntest\n",
     .message = true,
     .action = Action::text},
    {.name = "undeclared_base64_block",
     .header = "Subject: x\n\n",
     .body = "v8C3obXIIMbtwfbH1MC7ILTZvcMgv62+7iC6uLTPIMDQwLsgvPYgvvi0wiCx28DatenAzCCwobXm\n"
             "x9+02S4gv8C3obXIIMbtwfbH1MC7ILTZvcMgv62+7iC6uLTPIMDQwLsgvPYgvvi0wiCx28DatenA\n"
             "zCCwobXmx9+02S4g\n",
     .message = true,
     .action = Action::text,
     .encoding = TransferEncoding::base64,
     .new_charset = "euc-kr"},
    {.name = "undeclared_base64_line_of_korean",
     .header = "Subject: x\n\n",
     .body = "yLjAx7TCILO7wM8gv8DIxCC8vCC9w8DUtM+02S4=\n",
     .message = true,
     .action = Action::text,
     .encoding = TransferEncoding::base64,
     .new_charset = "euc-kr"},
    // A transfer-encoded part whose first decoded lines are ASCII, under a
    // label whose charset its bytes decide, is judged on as many decoded
    // lines as its 8-bit output is when read again: Korean after them
    // under a label that names no charset, and under Latin-1.
    {.name = "qp_korean_after_ascii_lines_judged",
     .header = "Content-Type: text/plain; charset=ks_c_5601-19877\n"
               "Content-Transfer-Encoding: quoted-printable\n\n",
     .body = "a\nb\nc\nd\ne\nf\ng\nh\ni\n=C7=D1=B1=DB\n",
     .utf8 = true,
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "utf-8"},
    {.name = "qp_korean_after_ascii_lines_under_latin1",
     .header = "Content-Type: text/plain; charset=iso-8859-1\n"
               "Content-Transfer-Encoding: quoted-printable\n\n",
     .body = "Dear all,\nthe notes follow.\n\nOne\nTwo\nThree\nFour\nFive\n"
             "=C7=D1=B1=DB =C6=ED=C1=F6=B8=A6 =BA=B8=B3=BB=B4=CF=B4=D9.\n",
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "euc-kr"},
    // ... and stripped text after them under a Korean label, or none.
    {.name = "qp_stripped_after_ascii_lines_judged",
     .header = "Content-Type: text/plain; charset=euc-kr\n"
               "Content-Transfer-Encoding: quoted-printable\n\n",
     .body = "Hi,\n\n-----Original Message-----\nFrom: Kim\nTo: Park\nSent: Friday\n"
             "Subject: notes\n\nGQ1[@L :80|5H 1[@; @P>n :8>R=3D@4O4Y.\n"
             "?@7!5H 8^@O@; 4Y=3DC ?->n :>4O4Y.\nGQ1[@L :80|5H 1[@; @P>n :8>R=3D@4O4Y.\n"
             "?@7!5H 8^@O@; 4Y=3DC ?->n :>4O4Y.\nGQ1[@L :80|5H 1[@; @P>n :8>R=3D@4O4Y.\n"
             "?@7!5H 8^@O@; 4Y=3DC ?->n :>4O4Y.\nGQ1[@L :80|5H 1[@; @P>n :8>R=3D@4O4Y.\n",
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "euc-kr",
     .nomsb = true},
    {.name = "qp_english_after_ascii_lines_stays",
     .header = "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n",
     .body = "Hi,\n\nThe notes follow.\nOne\nTwo\nThree\nFour\nFive\nSix\nSeven\n"
             "Eight items in all, and the price is 10 =3D 5 + 5.\n",
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "euc-kr"},
    {.name = "undeclared_hex_id_stays",
     .header = "Subject: x\n\n",
     .body = "d41d8cd98f00b204e9800998ecf8427e\n",
     .message = true,
     .action = Action::text},
    {.name = "undeclared_stray_equals_stays",
     .header = "Subject: x\n\n",
     .body = "the sum is x =\n10\nand more words here\n",
     .message = true,
     .action = Action::text},
    {.name = "undeclared_forced",
     .header = "Subject: x\n\n",
     .body = "first=\n",
     .message = true,
     .forced = true,
     .action = Action::forced_lines},
    // A decoded text that ends inside a character is judged without it
    // while more may follow, and with it where the body ends there: then
    // the text is all the output will hold, and it is judged as read
    // again. Found by fuzz_mime ("%" then the pair 0xEE 0xB8).
    {.name = "decoded_text_cut_while_more_may_follow",
     .header = "Content-Type: text/plain; charset=x-unknown\nContent-Transfer-Encoding: base64\n\n",
     .body = "Je64\n",
     .action = Action::text,
     .encoding = TransferEncoding::base64,
     .eight_bit_label_kept = true},
    {.name = "decoded_text_whole_where_the_body_ends",
     .header = "Content-Type: text/plain; charset=x-unknown\nContent-Transfer-Encoding: base64\n\n",
     .body = "Je64\n",
     .action = Action::text,
     .encoding = TransferEncoding::base64,
     .new_charset = "euc-kr",
     .whole = true},
    // Decoded text whose last line has no end (a soft break last) gets
    // the body's line end in the output: where the body ends there, it is
    // judged with it, as it is read again. Found by fuzz_mime (eight bytes
    // and the line end are stripped text, eight alone too few).
    {.name = "decoded_last_line_judged_without_its_end_while_more_may_follow",
     .header = "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n",
     .body = "=J =n1ti=\n",
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "euc-kr"},
    {.name = "decoded_last_line_judged_with_its_end_where_the_body_ends",
     .header = "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n",
     .body = "=J =n1ti=\n",
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "euc-kr",
     .nomsb = true,
     .whole = true},
    {.name = "declared_message_not_forced",
     .header = "MIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n\n",
     .body = "=C7=D1\n",
     .message = true,
     .forced = true,
     .action = Action::text},
};

class PartPlans : public testing::TestWithParam<Case> {};

TEST_P(PartPlans, Table) {
  const Case& c = GetParam();
  HeaderBlock block;
  block.clear(c.message);
  MemoryLines lines(c.header);
  for (std::string_view line; lines.next_line(line);) {
    if (line == "\n")
      block.end(line);
    else
      ASSERT_EQ(block.add_line(line), HeaderBlock::Added::line) << line;
  }
  std::vector<std::string_view> body;
  MemoryLines body_lines(c.body);
  for (std::string_view line; body_lines.next_line(line);) body.push_back(line);
  static NomsbTextModel model(NomsbModel::builtin());
  const Charset output = c.utf8 ? utf8_charset : cp949_charset;
  // The body's lines are its first lines and, where the plan wants more,
  // those too.
  const PartPlan plan = plan_part(block, {.output = output, .forced = c.forced, .detector = &model},
                                  [&](std::size_t, std::size_t, std::size_t,
                                      bool& whole) -> std::span<const std::string_view> {
                                    whole = c.whole;
                                    return body;
                                  });
  EXPECT_EQ(plan.action, c.action);
  if (plan.action == Action::copy) return;
  EXPECT_EQ(plan.encoding, c.encoding);
  EXPECT_EQ(plan.new_charset, c.new_charset);
  EXPECT_EQ(plan.eight_bit, !c.new_charset.empty() || c.eight_bit_label_kept);
  EXPECT_EQ(plan.nomsb, c.nomsb);
  EXPECT_EQ(plan.rewrite_meta, c.rewrite_meta);
}

// RowName turns each row's name into a suffix, so one row can be run alone with a filter such as
// Cases/PartPlans.Table/attachment_copied.
INSTANTIATE_TEST_SUITE_P(Cases, PartPlans, testing::ValuesIn(cases), test::RowName());

}  // namespace
}  // namespace ksmend
