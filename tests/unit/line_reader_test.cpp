/*
 * Checks that LineReader cuts a descriptor's bytes into the same lines at any tested buffer
 * capacity, keeps line feeds and NUL bytes, and tells a read error from the end of input.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "run/fd_io.h"

namespace ksmend {
namespace {

using namespace std::literals;

// Writes `text` to a pipe from another end and reads it back as lines.
std::vector<std::string> read_lines(std::string_view text, std::size_t capacity) {
  char name[] = "/tmp/ksmend-reader-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write_all(fd, text), 0);
  // Writing left the offset at the end of the file; without going back the reader would find
  // nothing.
  lseek(fd, 0, SEEK_SET);
  // The open descriptor keeps the unlinked file readable, and its space is freed on close.
  unlink(name);
  LineReader reader(fd, capacity);
  std::vector<std::string> lines;
  std::string_view line;
  LineReader::Status s;
  while ((s = reader.next(line)) == LineReader::LINE) lines.emplace_back(line);
  EXPECT_EQ(s, LineReader::END);
  close(fd);
  return lines;
}

// The fourth line, 70002 letters and a line feed, exceeds even the 64 KiB capacity of the
// reference run, so a line must be able to outgrow the buffer.
TEST(LineReader, SameLinesWhateverTheCapacity) {
  std::string text = "first\n\nthird line\0with nul\nab"s;
  text += std::string(70000, 'x') + "\n" + "no newline at end";
  const auto expected = read_lines(text, 64 * 1024);
  ASSERT_EQ(expected.size(), 5U);
  EXPECT_EQ(expected[2], "third line\0with nul\n"sv);
  EXPECT_EQ(expected[4], "no newline at end");
  for (const std::size_t capacity : {1U, 2U, 3U, 7U, 4096U})
    EXPECT_EQ(read_lines(text, capacity), expected) << capacity;
}

TEST(LineReader, EmptyInputAndLoneNewline) {
  EXPECT_TRUE(read_lines("", 1).empty());
  EXPECT_EQ(read_lines("\n", 1), std::vector<std::string>{"\n"});
}

// A directory opens for reading, but read() on it fails with EISDIR. next_line can only return
// false, so error() is needed to learn why.
TEST(LineReader, ReadErrorIsReportedNotTakenForEnd) {
  const int fd = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  LineReader reader(fd);
  std::string_view line;
  EXPECT_EQ(reader.next(line), LineReader::ERROR);
  EXPECT_EQ(reader.error(), EISDIR);
  EXPECT_FALSE(reader.next_line(line));
  close(fd);
}

}  // namespace
}  // namespace ksmend
