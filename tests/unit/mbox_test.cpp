#include "common/mbox.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "common/held_bytes.h"
#include "common/line_source.h"
#include "mime/body_decode.h"
#include "mime/body_encode.h"

namespace ksmend {
namespace {

using namespace std::string_view_literals;

// What starts a message: a sender and a date, as mutt and Dovecot read them.
TEST(Mbox, MessageStartsAtASenderAndADate) {
  const struct {
    std::string_view line;
    bool starts;
  } cases[] = {
      {"From kim@example.ac.kr Tue Jan  6 10:00:00 1998\n", true},
      {"From kim@example.ac.kr Tue Jan 6 10:00 1998\r\n", true},
      {"From - Mon Dec 14 10:00:00 1998\n", true},  // Netscape's
      {"From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n", true},
      {"From Sat Jan  3 01:05:34 1998\n", true},       // no sender
      {"From Sat Sat Jan  3 01:05:34 1998\n", true},   // a sender named like a day
      {"From \"kim sj\"@example.kr Tue Jan  6 10:00:00 1998\n", true},
      {"From kim Wed Aug  2 00:39:12 MET DST 1995\n", true},
      {"From kim Wed Aug  2 00:39:12 +0900 1995\n", true},
      {"From kim Wed Aug  2 00:39:12 1995 remote from uunet\n", true},
      {"From kim@example.ac.kr Tue Jan  6 10:00:00 1998", true},  // the input's last line
      {"From the desk of Kim\n", false},
      {"From the book: \xc0\xce\xbf\xeb\xb9\xae\n", false},
      {"From kim@example.ac.kr Tue, 6 Jan 1998 10:00:00 +0900\n", false},  // RFC 5322's date
      {"From kim Tue Jan  6 10:00:00\n", false},  // no year
      {"From kim Tue Jan  6 1998\n", false},      // no time
      {"From kim Tue Foo  6 10:00:00 1998\n", false},
      {"From \"kim Tue Jan  6 10:00:00 1998\n", false},  // a quote left open
      {"From \n", false},
      {">From kim@example.ac.kr Tue Jan  6 10:00:00 1998\n", false},
      {"from kim@example.ac.kr Tue Jan  6 10:00:00 1998\n", false},
      {"From: kim@example.ac.kr\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_message_start(c.line), c.starts) << c.line;
  // A line longer than a separator ever is, is text.
  EXPECT_FALSE(is_message_start("From kim Tue Jan  6 10:00:00 1998 " + std::string(2000, 'x')));
}

TEST(Mbox, FromLinesThatReadersTakeForAStart) {
  for (const std::string_view line : {"From x\n"sv, ">From x\n"sv, ">>>From x"sv})
    EXPECT_TRUE(needs_from_quote(line)) << line;
  for (const std::string_view line : {"from x\n"sv, "From\n"sv, " From x\n"sv, ">> From x\n"sv, ""sv})
    EXPECT_FALSE(needs_from_quote(line)) << line;
}

std::string qp(std::string_view payload, bool end_line = false, std::size_t piece = 7) {
  QpBodyEncoder encoder;
  ByteSink out;
  for (std::size_t at = 0; at < payload.size(); at += piece) encoder.add(payload.substr(at, piece), out);
  encoder.finish(end_line, out);
  return std::string(out.view());
}

std::string decoded(std::string_view body) {
  MemoryLines lines(body);
  QpBodyDecoder decoder;
  ByteSink out;
  for (std::string_view line; lines.next_line(line);) decoder.add(line, out);
  decoder.finish(false, out);
  return std::string(out.view());
}

TEST(QpBodyEncoder, EscapesWhatNeedsIt) {
  EXPECT_EQ(qp("\xc7\xd1 a=b\n"), "=C7=D1 a=3Db\n");
  EXPECT_EQ(qp("end \nend\t\n"), "end=20\nend=09\n");  // blanks before a line end
  EXPECT_EQ(qp("From here\nFor\n"), "=46rom here\n=46or\n");
  EXPECT_EQ(qp("a\rb\r\n"), "a=0Db\r\n");  // a lone CR is data, CR LF a line end
  EXPECT_EQ(qp("tail "), "tail=20");
  EXPECT_EQ(qp("abc", true), "abc=\n");
  EXPECT_EQ(qp("abc\n", true), "abc\n");
  EXPECT_EQ(qp(std::string(80, 'x')), std::string(75, 'x') + "=\n" + std::string(5, 'x'));
}

// Whatever the bytes and the pieces they come in, every line is at most
// 76 bytes, none begins "From ", and the decoder gives the payload back.
TEST(QpBodyEncoder, ReadsBackToThePayload) {
  std::mt19937 random(36);
  const std::string_view alphabet = "From \t\r\n=\xc7\xd1x";
  for (int round = 0; round < 2000; ++round) {
    std::string payload(random() % 300, ' ');
    for (char& c : payload) c = alphabet[random() % alphabet.size()];
    const std::string body = qp(payload, false, 1 + random() % 40);
    MemoryLines lines(body);
    for (std::string_view line; lines.next_line(line);) {
      EXPECT_LE(line.size() - line_end_of(line).size(), 76U) << line;
      EXPECT_FALSE(line.starts_with("From ")) << line;
    }
    EXPECT_EQ(decoded(body), payload) << body;
  }
}

TEST(TextTally, CountsAsSizeFieldsDo) {
  const struct {
    std::string_view text;
    std::uint64_t lines;
    std::size_t empty_line;
  } cases[] = {
      {"", 0, 0},        {"\n", 1, 1},         {"\r\n", 1, 2},      {"abc", 1, 0},
      {"abc\n", 1, 0},   {"abc\n\n", 2, 1},    {"abc\r\n\r\n", 2, 2}, {"a\n\nb", 3, 0},
  };
  for (const auto& c : cases) {
    for (std::size_t piece = 1; piece <= 3; ++piece) {
      TextTally t;
      for (std::size_t at = 0; at < c.text.size(); at += piece) t.add(c.text.substr(at, piece));
      EXPECT_EQ(t.bytes(), c.text.size()) << c.text;
      EXPECT_EQ(t.lines(), c.lines) << c.text;
      EXPECT_EQ(t.empty_line_size(), c.empty_line) << c.text;
    }
  }
}

// Held bytes come back in order, from memory and from the store past it;
// a store that fails keeps none of them from coming back.
TEST(HeldBytes, ComeBackInOrderWhereverTheyWereKept) {
  class Store final : public SpillStore {
   public:
    explicit Store(int fail_after) : fail_after_(fail_after) {}
    bool append(std::string_view bytes) override {
      if (fail_after_-- == 0) return false;
      kept_.append(bytes);
      return true;
    }
    int replay(ByteSink& out) override {
      out.append(kept_);
      kept_.clear();
      return 0;
    }

   private:
    int fail_after_;
    std::string kept_;
  };
  for (const int fail_after : {-1, 0, 2}) {
    const MakeSpill make = [fail_after] { return std::make_unique<Store>(fail_after); };
    HeldBytes held(5, &make);
    std::string want;
    for (int k = 0; k < 10; ++k) {
      const std::string piece = "piece " + std::to_string(k) + "\n";
      EXPECT_TRUE(held.drain(piece));
      want += piece;
    }
    EXPECT_EQ(held.tally().lines(), 10U);
    ByteSink out;
    EXPECT_EQ(held.replay(out), 0);
    EXPECT_EQ(out.view(), want) << fail_after;
    EXPECT_EQ(held.tally().bytes(), 0U);
  }
}

}  // namespace
}  // namespace ksmend
