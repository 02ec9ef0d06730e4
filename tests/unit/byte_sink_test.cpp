/*
 * Checks that a byte sink keeps bytes in order whether it holds them all itself or passes them on
 * to a drain. The drained tests use tiny blocks, so that short inputs already cross block borders,
 * and flush before comparing, since the last bytes may still be in the sink. Collected joins what
 * it receives and remembers the largest piece.
 */
#include "common/byte_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace ksmend {
namespace {

struct Collected final : ByteDrain {
  std::string bytes;
  int calls = 0;
  std::size_t largest = 0;
  bool drain(std::string_view b) override {
    bytes.append(b);
    ++calls;
    largest = std::max(largest, b.size());
    return true;
  }
};

TEST(ByteSink, WithoutDrainKeepsEverything) {
  ByteSink sink;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    sink.put(static_cast<char>(i));
    expected.push_back(static_cast<char>(i));
    char* p = sink.reserve(3);
    p[0] = 'a';
    p[1] = 'b';
    // Three bytes were reserved but two written: the pointer given to commit marks where the
    // output ends.
    sink.commit(p + 2);
    expected += "ab";
  }
  EXPECT_EQ(sink.view(), expected);
}

TEST(ByteSink, DrainsWholeBlocksInOrder) {
  Collected out;
  ByteSink sink(out, 16);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    // Lengths run from 0 to 6, so pieces straddle the 16-byte border at varying places and some
    // are empty.
    const std::string piece(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26));
    sink.append(piece);
    expected += piece;
  }
  sink.flush();
  EXPECT_EQ(out.bytes, expected);
  EXPECT_LE(out.largest, 16U);
}

TEST(ByteSink, LongRunGoesStraightToDrainAfterBufferedBytes) {
  Collected out;
  ByteSink sink(out, 8);
  sink.append("ab");
  const std::string big(100, 'x');
  sink.append(big);
  sink.append("cd");
  sink.flush();
  EXPECT_EQ(out.bytes, "ab" + big + "cd");
}

TEST(ByteSink, ReserveLargerThanBlockGrows) {
  Collected out;
  ByteSink sink(out, 4);
  sink.append("abc");
  // Asks for more than a whole block while three bytes are waiting, which must still come out
  // first.
  char* p = sink.reserve(10);
  for (int i = 0; i < 10; ++i) *p++ = '0';
  sink.commit(p);
  sink.flush();
  EXPECT_EQ(out.bytes, "abc0000000000");
}

TEST(ByteSink, NeverHandsOutANullArea) {
  ByteSink sink;
  EXPECT_NE(sink.reserve(0), nullptr);
  Collected out;
  ByteSink drained(out, 1);
  EXPECT_NE(drained.reserve(0), nullptr);
}

}  // namespace
}  // namespace ksmend
