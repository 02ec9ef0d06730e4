#include "run/chunks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ksmend {
namespace {

// The chunks of an input cut at every boundary (the smallest chunk size),
// an outsize stretch's streamed lines joined to its start.
std::vector<std::string> chunks(std::string_view input, std::size_t largest = 1 << 20) {
  MemoryBytes bytes(input);
  ChunkReader reader(bytes, {.chunk_size = 1, .largest = largest});
  std::vector<std::string> out;
  std::string chunk;
  for (;;) {
    const ChunkReader::Kind kind = reader.next(chunk);
    if (kind == ChunkReader::Kind::end) break;
    if (kind == ChunkReader::Kind::outsize)
      for (std::string_view line; reader.stream_line(line);) chunk.append(line);
    out.push_back(chunk);
  }
  return out;
}

using V = std::vector<std::string>;

TEST(ChunkReader, CutsOnlyAtFromAfterAnEmptyLine) {
  EXPECT_EQ(chunks("From a\nx\n\nFrom b\ny\n"), V({"From a\nx\n\n", "From b\ny\n"}));
  EXPECT_EQ(chunks("From a\r\nx\r\n\r\nFrom b\r\n"), V({"From a\r\nx\r\n\r\n", "From b\r\n"}));
  // The first line, a "From " after a line that is not empty, ">From ",
  // and one after a line of blanks are no boundaries.
  EXPECT_EQ(chunks("From a\nx\nFrom b\n\n>From c\n \nFrom d\n"),
            V({"From a\nx\nFrom b\n\n>From c\n \nFrom d\n"}));
  // An empty first line counts as one.
  EXPECT_EQ(chunks("\nFrom a\n"), V({"\n", "From a\n"}));
  EXPECT_EQ(chunks(""), V{});
  EXPECT_EQ(chunks("no line end"), V({"no line end"}));
}

TEST(ChunkReader, OutsizeStretchesComeLineByLineToTheNextBoundary) {
  const std::string long_message = "From a\n" + std::string(100, 'x') + "\n" + std::string(50, 'y') +
                                   "\n\nFrom b\nz\n";
  EXPECT_EQ(chunks(long_message, 20),
            V({"From a\n" + std::string(100, 'x') + "\n" + std::string(50, 'y') + "\n\n",
               "From b\nz\n"}));
}

}  // namespace
}  // namespace ksmend
