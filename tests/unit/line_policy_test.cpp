#include "classify/line_policy.h"

#include <gtest/gtest.h>

#include <random>

#include <string>
#include <string_view>
#include <vector>

#include "classify/line_scan.h"
#include "common/line_source.h"
#include "nomsb/model.h"
#include "nomsb/restorer.h"

namespace ksmend {
namespace {

using namespace std::literals;

// What a line becomes in each place it can stand, the byte-pair rules
// reading stripped text: the line modes (default, -a, -q), and under --mime
// a body that declares nothing, a declared Korean body (not shown stripped,
// and shown stripped), a free-text field and a structured one.
struct Row {
  const char* name;
  std::string_view line;
  LineType line_mode, auto_nomsb, forced_qp;
  LineType undeclared, declared, declared_stripped, unstructured, structured;
};

constexpr LineType P = LINE_PLAIN, Q = LINE_QP, B = LINE_BASE64, N = LINE_NOMSB,
                   I = LINE_ISO2022KR, H = LINE_HEADER_WORDS, C = LINE_CONTROL;

const Row rows[] = {
    // Short words and one-word replies: Base64 letters, never decoded.
    {"one_word", "Thanks\n", P, P, Q, P, P, P, P, P},
    {"four_letters", "TODO\n", P, P, Q, P, P, P, P, P},
    {"name_and_number", "Seoul2000\n", P, P, Q, P, P, P, P, P},
    {"list_item", "- milk, eggs and 2 loaves\n", P, P, Q, P, P, P, P, P},
    {"message_id", "<20011500926046.2CC1AB0C@mail.example.co.kr>\n", P, P, Q, P, P, P, P, P},
    {"code_line", "if (x == 0) { return; }\n", P, P, Q, P, P, P, P, P},
    // A full Base64 line: the line modes decode it; --mime only a body
    // shown Base64 as a whole.
    {"base64_line", "v8C3obXIIMbtwfbH1MC7ILTZvcMgv62+7iC6uLTPIMDQwLsgvPYgvvi0wiCx28DatenAzCCwobXm\n",
     B, B, Q, P, P, P, P, P},
    // The rules read "=C" as a stripped syllable: once a body is shown
    // stripped, or in a Subject, so is such a line.
    {"qp_line", "=C7=D1=B1=DB =C6=ED=C1=F6\n", Q, Q, Q, P, P, N, N, P},
    // Stripped Hangul: -a and free-text fields read it; a body only once
    // it is shown stripped.
    {"stripped", "GQ1[@L :80|5H 1[@; @P>n :8>R=@4O4Y.\n", P, N, Q, P, P, N, N, P},
    {"english_in_stripped_body", "See you at noon.\n", P, P, Q, P, P, P, P, P},
    // Shifted and encoded text is decoded wherever it stands under --mime
    // but encoded words in a declared body.
    {"iso_2022_kr", "\x1b$)C\x0eGQ1[\x0f\n", I, I, Q, I, I, I, I, I},
    // ISO-2022-KR has no 8-bit byte: under --mime a line with a shift
    // among 8-bit bytes stays as it is (shifting 0x8E would make a shift
    // of it). Found by fuzz_mime, as text decoded from "=0E" and "=8E".
    {"shift_among_8bit_bytes", "\x0eUC \xb2\xe1" "Con\x8et\n", I, I, Q, P, P, P, P, P},
    {"encoded_word", "Subject: =?EUC-KR?B?x9Gx2w==?=\n", H, H, H, H, P, N, H, H},
    {"control_byte", "a\x01 b\n", C, C, Q, P, P, P, P, P},
    {"blank", " \t\n", P, P, P, P, P, P, P, P},
};

int judge(std::string_view line, const LineContext& c) {
  return judge_line(line, c, nomsb_text_rules());
}

TEST(LinePolicy, EveryPlaceALineCanStand) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(judge(r.line, LineContext::in_line_mode({}, LINE_PLAIN)), static_cast<int>(r.line_mode));
    EXPECT_EQ(judge(r.line, LineContext::in_line_mode({.auto_nomsb = true}, LINE_PLAIN)), static_cast<int>(r.auto_nomsb));
    EXPECT_EQ(judge(r.line, LineContext::in_line_mode({.forced = LINE_QP}, LINE_PLAIN)), static_cast<int>(r.forced_qp));
    EXPECT_EQ(judge(r.line, LineContext::under_mime(LineSetting::undeclared_body)), static_cast<int>(r.undeclared));
    EXPECT_EQ(judge(r.line, LineContext::under_mime(LineSetting::declared_body)), static_cast<int>(r.declared));
    EXPECT_EQ(judge(r.line, LineContext::under_mime(LineSetting::declared_body, true)),
              static_cast<int>(r.declared_stripped));
    EXPECT_EQ(judge(r.line, LineContext::under_mime(LineSetting::unstructured_field)),
              static_cast<int>(r.unstructured));
    EXPECT_EQ(judge(r.line, LineContext::under_mime(LineSetting::structured_field)), static_cast<int>(r.structured));
  }
}

// A part that declares ISO-2022-KR is shifted line by line as it stands,
// 8-bit bytes and all; once shown stripped, only its lines with a shift
// are, the rest read as stripped text. A part in another charset is what
// it says. Which lines a reader must judge follows.
TEST(LinePolicy, APartsCharsetDecidesItsLines) {
  const LineContext iso = LineContext::under_mime(LineSetting::declared_body, false, true);
  const LineContext iso_stripped = LineContext::under_mime(LineSetting::declared_body, true, true);
  const LineContext other = LineContext::under_mime(LineSetting::other_body, true);
  EXPECT_EQ(judge("GQ1[ \xb0\xa1\n", iso), LINE_ISO2022KR);
  EXPECT_EQ(judge("\x0eGQ1[\x0f\n", iso_stripped), LINE_ISO2022KR);
  EXPECT_EQ(judge("GQ1[@L :80|5H 1[@; @P>n\n", iso_stripped), LINE_NOMSB);
  EXPECT_EQ(judge("\x0eGQ1[\x0f =?EUC-KR?B?x9Gx2w==?=\n", other), LINE_PLAIN);
  EXPECT_EQ(which_lines_judged(iso), JudgedLines::every);
  EXPECT_EQ(which_lines_judged(other), JudgedLines::none);
  EXPECT_EQ(which_lines_judged(LineContext::under_mime(LineSetting::undeclared_body)), JudgedLines::with_sign);
  EXPECT_EQ(which_lines_judged(LineContext::under_mime(LineSetting::declared_body)), JudgedLines::with_shift);
  EXPECT_EQ(which_lines_judged(LineContext::under_mime(LineSetting::declared_body, true)), JudgedLines::every);
}

// A run of five equal bytes makes a separator line plain text under -a;
// blanks that line up an option and its stripped description make none
// for the model, which reads what stands beside them. The rules keep the
// line modes' signs.
TEST(LinePolicy, BlankColumnsAreNoSeparatorForTheModel) {
  NomsbTextModel model(NomsbModel::builtin());
  const LineContext auto_nomsb = LineContext::in_line_mode({.auto_nomsb = true}, LINE_PLAIN);
  const std::string_view column = "      --install-missing           4)6t5H @M=:EY<G@; <3D!\n";
  EXPECT_EQ(judge_line(column, auto_nomsb, model), LINE_NOMSB);
  EXPECT_EQ(judge_line(column, auto_nomsb, nomsb_text_rules()), LINE_PLAIN);
  for (const std::string_view separator : {"GQ1[@L :80|5H =====\n"sv, "GQ1[@L :80|5H ;;;;;;\n"sv})
    EXPECT_EQ(judge_line(separator, auto_nomsb, model), LINE_PLAIN) << separator;
}

// The short-line guard of the line modes: a short line of Base64 letters
// is Base64 only after a Base64 line.
TEST(LinePolicy, AShortBase64LineContinuesABlock) {
  const LineContext fresh = LineContext::in_line_mode({}, LINE_PLAIN);
  const LineContext after = LineContext::in_line_mode({}, LINE_BASE64);
  EXPECT_EQ(judge("QUJD\n", fresh), LINE_PLAIN);
  EXPECT_EQ(judge("QUJD\n", after), LINE_BASE64);
}

// A line said to be judged alone is judged the same after any line, and
// is not blank; lines drawn from Base64's bytes, blanks and punctuation,
// of every length around the short line's, with and without their end.
TEST(LinePolicy, ALineJudgedAloneIsJudgedTheSameAfterAnyLine) {
  const LineContext fresh = LineContext::in_line_mode({}, LINE_PLAIN);
  const LineContext after = LineContext::in_line_mode({}, LINE_BASE64);
  std::mt19937 random(5601);
  const std::string_view bytes = "QUJDx8E=+/ \t.-";
  int alone = 0;
  for (int k = 0; k < 20000; ++k) {
    // Half the lines from the alphabet alone; now and then one blank.
    const std::size_t kinds = k % 2 == 0 ? 10 : bytes.size();
    std::string line(random() % 70, ' ');
    for (char& c : line) c = bytes[random() % kinds];
    if (k % 2 == 0 && random() % 8 == 0 && !line.empty()) line[random() % line.size()] = ' ';
    if (random() % 4 != 0) line += random() % 2 == 0 ? "\n" : "\r\n";
    if (!judged_alone_in_line_mode(line)) continue;
    ++alone;
    EXPECT_EQ(judge(line, fresh), judge(line, after)) << line;
    EXPECT_NE(line.find_first_not_of(" \t\r\n"), std::string::npos) << line;
  }
  EXPECT_GT(alone, 5000);
  EXPECT_FALSE(judged_alone_in_line_mode("QUJD\n"));
  EXPECT_FALSE(judged_alone_in_line_mode(" \r\n"));
  EXPECT_TRUE(judged_alone_in_line_mode("Thanks.\n"));
  EXPECT_TRUE(judged_alone_in_line_mode(std::string(50, 'Q')));
}

// The masks' door gives the answer the bytes' door gives wherever it
// answers at all: every line of the table and of a stripped and an
// English letter, in every line mode, after a plain and a Base64 line,
// with the rules and with the model.
TEST(LinePolicy, TheMasksJudgeAsTheBytesDo) {
  NomsbTextModel model(NomsbModel::builtin());
  std::string text;
  for (const Row& r : rows) text += r.line;
  text += "GQ1[ GQ1[ GQ1[\nQUJD\n=?EUC-KR?B?x9Gx2w==?=\nGQ1[ =?GQ1[ ?\nHello there, how are you?\n"
          "v8C3obXIIMbtwfbH1MC7ILTZvcMgv62+7iC6uLTPIMDQwLsgvPYgvvi0wiCx28DatenAzCCwobXm\n"
          "4)6t5H @M=:EY<G@; <3D!\n=======\nprice =3D 10\n";
  const LineMode modes[] = {{}, {.auto_nomsb = true}, {.forced = LINE_QP}, {.forced = LINE_NOMSB},
                            {.forced = LINE_BASE64}, {.forced = LINE_ISO2022KR}};
  int answered = 0;
  for (NomsbDetector* detector : {static_cast<NomsbDetector*>(&nomsb_text_rules()),
                                     static_cast<NomsbDetector*>(&model)}) {
    for (const LineMode& mode : modes) {
      for (const LineType previous : {LINE_PLAIN, LINE_BASE64}) {
        const LineContext context = LineContext::in_line_mode(mode, previous);
        scan_lines(text, [&](std::string_view line, const LineSigns& signs) {
          if (signs.blank) return true;
          const std::optional<LineType> by_signs = judge_line_by_signs(signs, line, context, *detector);
          if (by_signs) {
            ++answered;
            EXPECT_EQ(*by_signs, judge_line(line, context, *detector)) << line;
          }
          return true;
        });
      }
    }
  }
  EXPECT_GT(answered, 200);
}

}  // namespace
}  // namespace ksmend
