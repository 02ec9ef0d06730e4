#include "mime/header_values.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/header_fields.h"
#include "test_util.h"

namespace ksmend {
namespace {

struct Case {
  std::string_view name, value, type, charset, boundary;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// Values as mailers wrote them; what Python's email package makes of each
// agrees, but for the comment, which it keeps in the charset.
constexpr Case content_type_cases[] = {
    {"quoted_charset", "text/plain; charset=\"EUC-KR\"", "text/plain", "EUC-KR", ""},
    {"case_and_comments", "Text/Plain (comment); Charset=ks_c_5601-1987 (x)", "text/plain",
     "ks_c_5601-1987", ""},
    {"folded_boundary", "multipart/mixed;\n\tboundary=\"----=_NextPart_000_0001\"",
     "multipart/mixed", "", "----=_NextPart_000_0001"},
    {"rfc2231_continuation", "multipart/mixed; boundary*0=\"two\"; boundary*1=\"-pieces\"",
     "multipart/mixed", "", "two-pieces"},
    {"rfc2231_charset", "text/plain; charset*=utf-8''euc-kr", "text/plain", "euc-kr", ""},
    {"rfc2231_escapes", "multipart/mixed; boundary*0*=''a%20b; boundary*1=c", "multipart/mixed",
     "", "a bc"},
    {"quoted_pair", "text/plain; charset=\"a\\\"b\"; format=flowed", "text/plain", "a\"b", ""},
    {"unquoted_boundary", "multipart/related; boundary=simple; type=\"text/html\"",
     "multipart/related", "", "simple"},
    {"boundary_with_equals", "multipart/mixed; boundary==_x=_", "multipart/mixed", "", "=_x=_"},
    {"no_type", "garbage", "/", "", ""},
    {"no_subtype", "text/", "/", "", ""},
    {"first_of_repeated", "text/plain; charset=euc-kr; charset=utf-8", "text/plain", "euc-kr", ""},
    {"junk_before_parameters", "text/pla)n junk; charset=utf-8", "text/pla", "utf-8", ""},
    // Python keeps the junk in the charset; the boundary behind it is read
    // all the same.
    {"junk_after_a_value", "multipart/mixed; charset=euc-kr junk; boundary=B", "multipart/mixed",
     "euc-kr", "B"},
    // Regression: a comment ending in a backslash ran past the value's end,
    // and --mime stopped on an exception.
    {"comment_ending_in_backslash", "(x\\", "/", "", ""},
    {"parameter_comment_ending_in_backslash", "text/plain; charset=a (x\\", "text/plain", "a", ""},
};

class ContentTypes : public testing::TestWithParam<Case> {};

TEST_P(ContentTypes, Table) {
  const Case& c = GetParam();
  const ContentType ct = parse_content_type(c.value);
  EXPECT_EQ(ct.type + "/" + ct.subtype, c.type);
  EXPECT_EQ(ct.parameter("charset"), c.charset);
  EXPECT_EQ(ct.parameter("boundary"), c.boundary);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentTypes, testing::ValuesIn(content_type_cases),
                         test::RowName());

TEST(TransferEncoding, AnyCase) {
  EXPECT_EQ(parse_transfer_encoding(" BASE64"), TransferEncoding::base64);
  EXPECT_EQ(parse_transfer_encoding("Quoted-Printable (x)"), TransferEncoding::quoted_printable);
  EXPECT_EQ(parse_transfer_encoding("7bit"), TransferEncoding::seven_bit);
  EXPECT_EQ(parse_transfer_encoding("8BIT"), TransferEncoding::eight_bit);
  EXPECT_EQ(parse_transfer_encoding("binary"), TransferEncoding::binary);
  EXPECT_EQ(parse_transfer_encoding("x-uuencode"), TransferEncoding::other);
  EXPECT_EQ(parse_transfer_encoding(""), TransferEncoding::none);
}

TEST(HeaderField, NameAndUnfoldedValue) {
  const HeaderField f = parse_header_field("Content-Type: text/plain;\r\n charset=euc-kr\r\n");
  EXPECT_EQ(f.name, "Content-Type");
  EXPECT_EQ(f.value, " text/plain; charset=euc-kr");
  EXPECT_TRUE(parse_header_field("no colon here\n").name.empty());
  EXPECT_TRUE(parse_header_field(": empty name\n").name.empty());
  EXPECT_TRUE(parse_header_field("two words: x\n").name.empty());
}

// Setting a parameter rewrites its own stretch of the field and nothing
// else: folding, quoting, comments and the other parameters stay.
TEST(WithParameter, ReplacesOrAdds) {
  const struct {
    std::string_view field, base, replacement, expected;
  } rows[] = {
      {"Content-Type: text/plain; charset=\"ks_c_5601-1987\"; format=flowed\n", "charset",
       "charset=utf-8", "Content-Type: text/plain; charset=utf-8; format=flowed\n"},
      {"Content-Type: text/html;\r\n\tcharset=euc-kr (x)\r\n", "charset", "charset=utf-8",
       "Content-Type: text/html;\r\n\tcharset=utf-8 (x)\r\n"},
      {"Content-Type: text/plain\n", "charset", "charset=euc-kr",
       "Content-Type: text/plain; charset=euc-kr\n"},
      {"Content-Type: text/plain; name*0=\"a\"; name*1=\"b\"; x=y\n", "name", "name*=utf-8''ab",
       "Content-Type: text/plain; name*=utf-8''ab; x=y\n"},
      {"Content-Disposition: attachment; filename=\"a;b.txt\"\n", "filename", "filename=c",
       "Content-Disposition: attachment; filename=c\n"},
      // Values that do not read: the new parameter goes where it will be
      // read again, and the field keeps its line end (a comment left open
      // ran over it, and the next field was glued on).
      {"Content-Type: text/plain; charset=(open comment\n", "charset", "charset=euc-kr",
       "Content-Type: text/plain; charset=euc-kr\n"},
      {"Content-Type: text/pla)n junk\n", "charset", "charset=utf-8",
       "Content-Type: text/pla)n junk; charset=utf-8\n"},
      {"Content-Type: text/plain; charset=\"a\"b\n", "charset", "charset=utf-8",
       "Content-Type: text/plain; charset=utf-8 b\n"},
      {"Content-Type: text/plain; x=\"open\n", "charset", "charset=utf-8",
       "Content-Type: text/plain; x=; charset=utf-8 \"open\n"},
      {"Content-Type: text/plain; b=(C\"\n", "charset", "charset=utf-8",
       "Content-Type: text/plain; charset=utf-8; b=(C\"\n"},
      // Junk glued to a value: the charset's further piece behind it goes
      // too, so that setting it again changes nothing.
      {"Content-Type: text/plain; charset=.(c)n; charset*=utf-8''abc\n", "charset",
       "charset=euc-kr", "Content-Type: text/plain; charset=euc-kr(c)n\n"},
      // A comment after a value, with a ';' inside it: what follows it is
      // junk, and stays junk once the value is set (a ';' put before the
      // comment would make a parameter of it). Found by fuzz_mime.
      {"Content-Type: text/plain; charset=.(a;) charset*=utf-8''abc\n", "charset",
       "charset=euc-kr", "Content-Type: text/plain; charset=euc-kr(a;) charset*=utf-8''abc\n"},
      {"Content-Type: text/plain; charset=x(a) charset*=(b)c\n", "charset", "charset=euc-kr",
       "Content-Type: text/plain; charset=euc-kr(a) charset*=(b)c\n"},
      // A ';' inside a comment separates nothing, whether the comment
      // stands after a value or in junk (here one left open).
      {"Content-Type: text/plain; charset=.(a)n; charset=.(b; charset*=c\n", "charset",
       "charset=euc-kr", "Content-Type: text/plain; charset=euc-kr(a)n(b; charset*=c\n"},
      {"Content-Type: text/plain; charset=a; (x;y) charset*0=b\n", "charset", "charset=euc-kr",
       "Content-Type: text/plain; charset=euc-kr\n"},
      // Junk glued to a further piece is kept apart from the new value by
      // a blank when the piece goes. Found by fuzz_mime.
      {"Content-Type: text/plain; charset*=)n; charset*=\"x\"junk\n", "charset", "charset=euc-kr",
       "Content-Type: text/plain; charset=euc-kr junk\n"},
      // Junk after a value stays junk after the new one, and a quote in it
      // quotes what it did (a ';' before it would have made a parameter's
      // place of it, where the quote is part of a value). Found by
      // fuzz_mime.
      {"Content-Type: text/plain; charset=\"a\"x\"y; charset*=z\"w\n", "charset", "charset=euc-kr",
       "Content-Type: text/plain; charset=euc-kr x\"y; charset*=z\"w\n"},
  };
  for (const auto& r : rows) {
    const std::string once = with_parameter(r.field, r.base, r.replacement);
    EXPECT_EQ(once, r.expected);
    EXPECT_EQ(with_parameter(once, r.base, r.replacement), once) << r.field;
  }
}

// Fields are known by their names in any case, the shortest and the
// longest of the list as well as the rest; a name like one of them, or
// longer than any, is structured.
TEST(HeaderFields, KindsByName) {
  const struct {
    std::string_view name;
    FieldKind kind;
  } cases[] = {
      {"Subject", FieldKind::unstructured},
      {"SUBJECT", FieldKind::unstructured},
      {"thread-topic", FieldKind::unstructured},
      {"To", FieldKind::address_list},
      {"cc", FieldKind::address_list},
      {"Disposition-Notification-To", FieldKind::address_list},
      {"DISPOSITION-NOTIFICATION-TO", FieldKind::address_list},
      {"Content-Type", FieldKind::structured},
      {"Subjec", FieldKind::structured},
      // Bytes one case bit away from a name's but no letters of it.
      {"Thread\rTopic", FieldKind::structured},
      {"Thread\x0dTopi\xe3", FieldKind::structured},
      {"Su\x02ject", FieldKind::structured},
      {"Fr\x8fm", FieldKind::structured},
      {"FROM", FieldKind::address_list},
      {"Subjects", FieldKind::structured},
      {"X-Mailer", FieldKind::structured},
      {"", FieldKind::structured},
      {std::string_view("Disposition-Notification-To-And-More"), FieldKind::structured},
  };
  for (const auto& c : cases) EXPECT_EQ(field_kind(c.name), c.kind) << c.name;
  EXPECT_TRUE(is_known_field("lines"));
  EXPECT_TRUE(is_known_field("X-Mailer"));
  EXPECT_FALSE(is_known_field("Mailer"));
}

}  // namespace
}  // namespace ksmend
