#include "report/report_page.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ksmend {
namespace {

std::string page_of(ReportPage& page, const FilterStats& totals = {}) {
  ByteSink out;
  EXPECT_EQ(page.write_page(totals, 0, 0, out), 0);
  return std::string(out.view());
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ReportPage, YearsOfDates) {
  const struct {
    std::string_view date;
    int year;
  } cases[] = {
      {"Tue, 06 Jan 1998 10:00:00 +0900", 1998},
      {"Tue, 6 Jan 98 10:00:00 +0900", 1998},  // RFC 822's two digits
      {"6 Jan 03 10:00 KST", 2003},
      {"Sun Dec 13 09:00:00 2026", 2026},       // ctime(3), the day after the month
      {"Mon, 1 Feb 2004 +0900 (1234)", 2004},
      {"sometime last year", 0},
      {"12 Foo 99", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportPage::year_of(c.date), c.year) << c.date;
}

// Whatever the mail holds, the page shows it as text: HTML's specials
// escaped, control bytes and bytes that fit no charset by their values,
// CP949 read as such.
TEST(ReportPage, HostileTextStaysText) {
  ReportPage page({.utf8 = false});
  std::string shown;
  page.append_shown(shown, "<script>alert(\"x\" & 'y')</script>");
  EXPECT_EQ(shown, "&lt;script&gt;alert(&quot;x&quot; &amp; &#39;y&#39;)&lt;/script&gt;");
  shown.clear();
  page.append_shown(shown, "\x1b[31mred\x07 \xc2\x85 caf\xc3\xa9");
  EXPECT_EQ(shown, "\\x1B[31mred\\x07 \\x85 caf\xc3\xa9");
  shown.clear();
  page.append_shown(shown, "\xc7\xd1\xb1\xdb");  // CP949
  EXPECT_EQ(shown, "한글");
  shown.clear();
  page.append_shown(shown, "a\xff\x80<");
  EXPECT_EQ(shown, "a\\xFF\\x80&lt;");
}

MessageEvent message(std::uint64_t n, bool unsure) {
  MessageEvent m;
  m.message = n;
  m.date = "Tue, 6 Jan 98 10:00:00 +0900";
  m.subject = "subject " + std::to_string(n);
  m.subject_came = m.subject;
  if (unsure) m.note_unsure("ABCD", "\xc1\xc2", 0.2);
  return m;
}

// Every flagged message is listed, the others up to the limit; those not
// listed are counted by folder; a folder's Maildir is its own.
TEST(ReportPage, FlaggedMessagesAlwaysListed) {
  ReportPage page({.utf8 = true, .listed_unflagged = 2});
  auto a = page.input("box/cur/1");
  auto b = page.input("other.mbox");
  for (std::uint64_t k = 1; k <= 5; ++k) a->message(message(k, false));
  b->message(message(1, true));
  page.input_done("box/cur/1", "converted", true, a->messages(), "");
  page.input_done("other.mbox", "failed", false, b->messages(), "disk full");
  const std::string html = page_of(page);
  EXPECT_EQ(count(html, "<tr data-f="), 3U);
  EXPECT_EQ(count(html, "<tr data-f=\"unchanged unsure\">"), 1U);
  EXPECT_NE(html.find("<td>box</td><td>1</td><td>0</td><td>5</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td>3</td></tr>"), std::string::npos);  // not listed
  EXPECT_NE(html.find("other.mbox: disk full (1 message read, not written)"), std::string::npos);
  EXPECT_NE(html.find("data-stat=\"messages-written\">5<"), std::string::npos);
}

}  // namespace
}  // namespace ksmend
