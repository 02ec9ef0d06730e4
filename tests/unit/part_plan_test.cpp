#include "mime/part_plan.h"

#include <gtest/gtest.h>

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
  bool stripped = false;
  bool rewrite_meta = false;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// Two Korean sentences with their 8th bits stripped.
constexpr std::string_view stripped_lines = "GQ1[@L :80|5H 1[@; @P>n :8>R=@4O4Y.\n"
                                            "?@7!5H 8^@O@; 4Y=C ?->n :>4O4Y.\n";

const Case cases[] = {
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
    {.name = "qp_korean_keeps_its_name",
     .header = "Content-Type: text/plain; charset=ks_c_5601-1987\n"
               "Content-Transfer-Encoding: quoted-printable\n\n",
     .action = Action::text,
     .encoding = TransferEncoding::quoted_printable,
     .new_charset = "ks_c_5601-1987"},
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
     .stripped = true},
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
  static StrippedTextModel model(NomsbModel::builtin());
  const PartPlan plan = plan_part(block, body, c.utf8, c.forced, model);
  EXPECT_EQ(plan.action, c.action);
  if (plan.action == Action::copy) return;
  EXPECT_EQ(plan.encoding, c.encoding);
  EXPECT_EQ(plan.new_charset, c.new_charset);
  EXPECT_EQ(plan.eight_bit, !c.new_charset.empty());
  EXPECT_EQ(plan.stripped, c.stripped);
  EXPECT_EQ(plan.rewrite_meta, c.rewrite_meta);
}

INSTANTIATE_TEST_SUITE_P(Cases, PartPlans, testing::ValuesIn(cases), test::RowName());

}  // namespace
}  // namespace ksmend
