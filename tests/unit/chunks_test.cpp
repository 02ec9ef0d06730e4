#include "run/chunks.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "charset/cp949.h"
#include "reference/memory_bytes.h"
#include "run/convert.h"
#include "run/fd_io.h"
#include "run/parallel.h"
#include "run/stages.h"

namespace ksmend {
namespace {

constexpr ChunkCut line_cut{.messages = false, .before_text = true};
constexpr ChunkCut text_line_cut{.messages = false, .before_text = true, .after_text = true};
constexpr ChunkCut forced_cut{.messages = false};
// Base64 lines of EUC-KR: one whose bytes end in a line end, one whose
// bytes end inside a line.
constexpr std::string_view base64_line_end = "x9Gx2yC43sDPwNS0z7TZLCDH0bHbILjewM/A1LTPtNkgx9Gx2y4K";
constexpr std::string_view base64_open = "x9Gx2yC43sDPwNS0z7TZIMfRsdsguN7Az8DUtM+02SDH0bHbILje";

// The chunks of an input cut at every place allowed (the smallest chunk
// size), an outsize stretch's streamed lines joined to its start.
std::vector<std::string> chunks(std::string_view input, std::size_t largest = 1 << 20,
                                ChunkCut cut = {}, std::size_t piece = std::string_view::npos) {
  MemoryBytes bytes(input, piece);
  ChunkReader reader(bytes, {.chunk_size = 1, .largest = largest, .cut = cut});
  std::vector<std::string> out;
  ByteBuffer chunk;
  for (;;) {
    const ChunkReader::Kind kind = reader.next(chunk);
    if (kind == ChunkReader::Kind::end) break;
    if (kind == ChunkReader::Kind::outsize)
      for (std::string_view line; reader.stream_line(line);) chunk.append(line);
    out.emplace_back(chunk.view());
  }
  return out;
}

using V = std::vector<std::string>;

TEST(ChunkReader, CutsOnlyAtFromAfterAnEmptyLine) {
  EXPECT_EQ(chunks("From a Sun Dec 13 09:00:00 2026\nx\n\nFrom b Sun Dec 13 09:00:00 2026\ny\n"), V({"From a Sun Dec 13 09:00:00 2026\nx\n\n", "From b Sun Dec 13 09:00:00 2026\ny\n"}));
  EXPECT_EQ(chunks("From a Sun Dec 13 09:00:00 2026\r\nx\r\n\r\nFrom b Sun Dec 13 09:00:00 2026\r\n"), V({"From a Sun Dec 13 09:00:00 2026\r\nx\r\n\r\n", "From b Sun Dec 13 09:00:00 2026\r\n"}));
  // The first line, a "From " after a line that is not empty, ">From ",
  // and one after a line of blanks are no boundaries.
  EXPECT_EQ(chunks("From a Sun Dec 13 09:00:00 2026\nx\nFrom b Sun Dec 13 09:00:00 2026\n\n>From c Sun Dec 13 09:00:00 2026\n \nFrom d Sun Dec 13 09:00:00 2026\n"),
            V({"From a Sun Dec 13 09:00:00 2026\nx\nFrom b Sun Dec 13 09:00:00 2026\n\n>From c Sun Dec 13 09:00:00 2026\n \nFrom d Sun Dec 13 09:00:00 2026\n"}));
  // An input that does not start with a message's "From " line is no
  // mbox: it is cut nowhere. Neither is a "From " line without a date.
  EXPECT_EQ(chunks("\nFrom a Sun Dec 13 09:00:00 2026\n"), V({"\nFrom a Sun Dec 13 09:00:00 2026\n"}));
  EXPECT_EQ(chunks("From a Sun Dec 13 09:00:00 2026\n\nFrom the book\n"),
            V({"From a Sun Dec 13 09:00:00 2026\n\nFrom the book\n"}));
  for (std::size_t piece = 1; piece < 4; ++piece) {
    EXPECT_EQ(chunks("\nFrom a Sun Dec 13 09:00:00 2026\n", 1 << 20, {}, piece),
              V({"\nFrom a Sun Dec 13 09:00:00 2026\n"}));
    EXPECT_EQ(chunks("From a Sun Dec 13 09:00:00 2026\r\nx\r\n\r\nFrom b Sun Dec 13 09:00:00 2026\r\n", 1 << 20, {}, piece),
              V({"From a Sun Dec 13 09:00:00 2026\r\nx\r\n\r\n", "From b Sun Dec 13 09:00:00 2026\r\n"}));
    EXPECT_EQ(chunks("From x Sun Dec 13 09:00:00 2026\n\nFrom a Sun Dec 13 09:00:00 2026\nFrom b Sun "
                     "Dec 13 09:00:00 2026\n\n\nFrom c Sun Dec 13 09:00:00 2026\n",
                     1 << 20, {}, piece),
              V({"From x Sun Dec 13 09:00:00 2026\n\n",
                 "From a Sun Dec 13 09:00:00 2026\nFrom b Sun Dec 13 09:00:00 2026\n\n\n",
                 "From c Sun Dec 13 09:00:00 2026\n"}));
  }
  EXPECT_EQ(chunks(""), V{});
  EXPECT_EQ(chunks("no line end"), V({"no line end"}));
}

TEST(ChunkReader, OutsizeStretchesComeLineByLineToTheNextBoundary) {
  // A line longer than the largest chunk is streamed too, never gathered.
  {
    const std::string line(100, 'x');
    const std::string input = line + "\n\nFrom b Sun Dec 13 09:00:00 2026\n";
    MemoryBytes bytes(input, 8);
    ChunkReader reader(bytes, {.chunk_size = 1, .largest = 20, .cut = {}});
    ByteBuffer chunk;
    ASSERT_EQ(reader.next(chunk), ChunkReader::Kind::outsize);
    EXPECT_EQ(chunk.view(), "");
    std::string_view streamed;
    ASSERT_TRUE(reader.stream_line(streamed));
    EXPECT_EQ(streamed, line + "\n");
  }
  const std::string long_message = "From a Sun Dec 13 09:00:00 2026\n" + std::string(100, 'x') + "\n" + std::string(50, 'y') +
                                   "\n\nFrom b Sun Dec 13 09:00:00 2026\nz\n";
  EXPECT_EQ(chunks(long_message, 20),
            V({"From a Sun Dec 13 09:00:00 2026\n" + std::string(100, 'x') + "\n" + std::string(50, 'y') + "\n\n",
               "From b Sun Dec 13 09:00:00 2026\nz\n"}));
}

TEST(ChunkReader, LineModesCutBeforeTextAfterAnyLineButASoftBreak) {
  struct Case {
    ChunkCut cut;
    std::string input;
    V expected;
  };
  const Case cases[] = {
      {line_cut, "a b\nc d\n", {"a b\n", "c d\n"}},
      // Not before a short line that may be Base64, or a blank one: a short
      // Base64 line is Base64 only after another. A long one is Base64 alone.
      {line_cut, "x y\nQUJD\n\n \nz w\n", {"x y\nQUJD\n\n \n", "z w\n"}},
      {line_cut, "x y\n" + std::string(52, 'Q') + "\n", {"x y\n", std::string(52, 'Q') + "\n"}},
      {line_cut, "x y\n  QUJD\n", {"x y\n", "  QUJD\n"}},
      // Not after a soft break; an '=' before "\r\n" is none.
      {line_cut, "a=\nb c\nd e\n", {"a=\nb c\n", "d e\n"}},
      {line_cut, "a=\r\nb c\n", {"a=\r\n", "b c\n"}},
      {line_cut, "QUJD\nx y\n", {"QUJD\n", "x y\n"}},
      // UTF-8 output: not after a line that may be Base64 either.
      {text_line_cut, "QUJD\nx y\n\nz w\n", {"QUJD\nx y\n\n", "z w\n"}},
      {text_line_cut, "a b\nc d\n", {"a b\n", "c d\n"}},
      // ... but for one whose bytes end in a line end: Korean in Base64 is
      // cut where a line of it ends.
      {text_line_cut, std::string(base64_line_end) + "\n" + std::string(base64_open) + "\nwM8K\n" +
                          std::string(base64_line_end) + "\n",
       {std::string(base64_line_end) + "\n", std::string(base64_open) + "\nwM8K\n",
        std::string(base64_line_end) + "\n"}},
      // A forced decoder takes each line alone.
      {forced_cut, "QUJD\n\nRUZH\n", {"QUJD\n", "\n", "RUZH\n"}},
      {forced_cut, "a=\nb\nc\n", {"a=\nb\n", "c\n"}},
      {forced_cut, "no line end", {"no line end"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chunks(c.input, 1 << 20, c.cut), c.expected) << c.input;
    // Streamed as an outsize stretch, the lines stop at the same places;
    // and so they do read a few bytes at a time.
    EXPECT_EQ(chunks(c.input, 1, c.cut), c.expected) << c.input;
    for (std::size_t piece = 1; piece < 4; ++piece)
      EXPECT_EQ(chunks(c.input, 1 << 20, c.cut, piece), c.expected) << c.input << " piece " << piece;
  }
}

// Every mode's cuts leave the output whole: filtered in chunks of one line
// on one to three threads, a folder made of what a filter carries from line to line
// (soft breaks, short Base64 after Base64, Base64 bytes that end inside a
// line or a character) gives byte for byte the output of one pass.
TEST(ChunkReader, EveryModeFilteredInChunksWritesTheWhole) {
  const std::string input =
      "From a Sun Dec 13 09:00:00 2026\nSubject: =?EUC-KR?B?x8Ex2w==?=\n\n"
      "soft =C7=D1=\nnext =41 line=\n\nend\n"
      "x8Ex2w==\nQUJD\nx8E=\nx7E=\n2w==\nabc\n\nQUJD\n\nx8E=\n"
      "7Y>F 1[ GO4B\n\x0e\x48\x31\x0f x\nok.\n"
      "\n=A0=\r\nplain\n  QUJD\n\n"
      // A long Base64 line, then a short one; half a character, then its
      // other half as a byte and as Base64.
      "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVpbXF1eX2BhYmNkZWZnaGlqa2xt\nQUJD\n"
      "x8HH\n\xd1 x\nx8HH\n0Q==\nend\n" +
      std::string(base64_line_end) + "\n" + std::string(base64_open) + "\nwM8K\n" + std::string(base64_line_end) + "\n";
  const Cp949Table table = *Cp949Table::from_iconv();
  for (const ForcedMode forced :
       {ForcedMode::none, ForcedMode::base64, ForcedMode::qp, ForcedMode::iso, ForcedMode::nomsb}) {
    for (const bool utf8 : {false, true}) {
      for (const bool auto_nomsb : {false, true}) {
        Options o;
        o.forced_mode = forced;
        o.utf8 = utf8;
        o.auto_nomsb = auto_nomsb;
        const MakeSetup make = [&] {
          return std::make_unique<Stages>(o, utf8 ? std::optional(table.copy()) : std::nullopt);
        };
        MemoryLines lines(input);
        ByteSink whole;
        filter_all(lines, *make(), whole);
        // One thread: the reading thread filters every chunk itself.
        for (const unsigned jobs : {1U, 2U, 3U}) {
          for (const std::size_t largest : {std::size_t{1}, std::size_t{1} << 20}) {
            MemoryBytes bytes(input, largest == 1 ? 7 : std::string_view::npos);
            ByteSink chunked;
            filter_in_chunks(bytes, jobs, make, chunked,
                             {.chunk_size = 1, .largest = largest, .cut = chunk_cut_for(o)});
            EXPECT_EQ(chunked.view(), whole.view()) << "forced " << static_cast<int>(forced) << " utf8 "
                                                    << utf8 << " -a " << auto_nomsb << " jobs " << jobs;
          }
        }
      }
    }
  }
}


// A file whose first bytes have been read already, as a caller may hand it.
int file_holding(std::string_view text) {
  char name[] = "/tmp/ksmend-chunks-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  unlink(name);
  EXPECT_EQ(write_all(fd, text), 0);
  return fd;
}

TEST(Threads, AFileGetsThemOnlyWhereItCutsIntoEnoughChunks) {
  const ChunkLimits messages{.chunk_size = 64, .largest = 4096, .cut = {}};
  std::string one_message = "From a Sun Dec 13 09:00:00 2026\n";
  while (one_message.size() < 3000) one_message += "a line of the one message\n";
  std::string folder;
  while (folder.size() < 3000) folder += "From a Sun Dec 13 09:00:00 2026\n\nbody\n\n";
  const int single = file_holding(one_message);
  const int many = file_holding(folder);
  const int short_folder = file_holding(folder.substr(0, 70));
  // Judged from the file's start, wherever its offset stands.
  EXPECT_FALSE(cuts_early(single, messages));
  EXPECT_TRUE(cuts_early(many, messages));
  EXPECT_FALSE(cuts_early(short_folder, messages));

  Options mime;
  mime.mime = true;
  Options given;
  given.jobs = 3;
  EXPECT_EQ(threads_for(given, single, true, messages), 3U);
  EXPECT_EQ(threads_for(mime, single, true, messages), 1U);
  // Two chunks a thread at least under --mime: 3000 bytes of 64-byte
  // chunks hold 23 threads' worth, as many as the machine has.
  const unsigned cores = usable_cores();
  EXPECT_EQ(threads_for(mime, many, true, messages), std::min(cores, 23U));
  EXPECT_EQ(threads_for(mime, many, true, {.chunk_size = 1024, .largest = 4096, .cut = {}}), 1U);
  for (const int fd : {single, many, short_folder}) close(fd);
}

// A process held to fewer processors than the machine has (taskset, a
// container's share) counts only those.
TEST(Threads, CountOnlyTheProcessorsThisProcessMayRunOn) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&all)));
  std::size_t first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_cores(), 1U);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace ksmend
