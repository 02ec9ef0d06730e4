// Property: the whole filter, run in memory over a multi-line input in each
// mode, never crashes, never writes more than it reads (without --utf8),
// writes and counts what it does taking the lines one at a time, and
// writes the same bytes whether the lines come from memory or from the
// block reader with any capacity: soft line breaks and Base64 continuation
// cross lines, so this is where reader and loop must agree. With --utf8,
// the output is the output without it, converted line by line (lines of
// the output): unchanged where a line is valid UTF-8, else every CP949 pair
// turned into its UTF-8 form and every other byte kept, so taking the
// conversion off gives the bytes back. Header lines with encoded words are
// the exception: their words follow their own charsets. The first byte
// picks the mode and the reader's capacity, the second turns --utf8 (bit 0)
// and --nomsb=model (bit 1) on.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "charset/cp949.h"
#include "charset/utf8.h"
#include "charset/utf8_output.h"
#include "common/byte_sink.h"
#include "common/line_source.h"
#include "decode/decode.h"
#include "run/fd_io.h"
#include "line_loop/line_filter.h"
#include "nomsb/model.h"
#include "nomsb/restorer.h"
#include "reference/cp949_reference.h"
#include "reference/filter_by_lines.h"

namespace {

using namespace ksmend;

constexpr std::optional<LineType> forced_types[] = {
    std::nullopt, std::nullopt, LINE_NOMSB, LINE_BASE64, LINE_ISO2022KR, LINE_QP,
};

struct Collected final : ByteDrain {
  std::string bytes;
  bool drain(std::string_view b) override {
    bytes.append(b);
    return true;
  }
};

// The output of a run without --utf8, converted line by line.
std::string convert_lines(std::string_view bytes, const Utf8Output& utf8) {
  std::string out;
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size() - 1) + 1;
    const std::string_view line = bytes.substr(0, end);
    out += is_valid_utf8(line) ? std::string(line)
                               : reference::cp949_to_utf8_plain(utf8.cp949(), line);
    bytes.remove_prefix(end);
  }
  return out;
}

// Runs the filter with and without --utf8 in step and compares the whole
// outputs; between header lines, the output without --utf8 is collected
// and converted by the plain walk.
void check_conversion(std::string_view input, FilterOptions options, Utf8Output& utf8,
                      Utf8Output& header_utf8) {
  MemoryLines plain_lines(input);
  MemoryLines utf8_lines(input);
  LineFilter plain(options);
  options.output = &utf8;
  LineFilter converted(options);
  ByteSink converted_out;
  std::string expected;
  ByteSink stretch;  // output without --utf8 since the last header line
  std::string_view line;
  std::string_view same_line;
  while (plain_lines.next_line(line)) {
    if (!utf8_lines.next_line(same_line)) __builtin_trap();
    ByteSink plain_out;
    const bool joined = plain.continues_line();
    const std::uint64_t header_lines = plain.stats().lines_by_type[LINE_HEADER_WORDS];
    plain.filter_line(line, plain_out);
    converted.filter_line(same_line, converted_out);
    if (!joined && plain.stats().lines_by_type[LINE_HEADER_WORDS] > header_lines) {
      expected += convert_lines(stretch.view(), utf8);
      stretch.clear();
      ByteSink header;
      write_header_words(line, header_utf8, header);
      expected += header.view();
    } else {
      stretch.append(plain_out.view());
    }
  }
  if (utf8_lines.next_line(same_line)) __builtin_trap();
  converted.finish(converted_out);
  expected += convert_lines(stretch.view(), utf8);
  if (converted_out.view() != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Utf8Output utf8(*Cp949Table::from_iconv());
  static Utf8Output header_utf8(*Cp949Table::from_iconv());
  if (size < 2) return 0;
  const unsigned mode = data[0] % 6;
  FilterOptions options{.mode = {.forced = forced_types[mode], .auto_nomsb = mode == 1}};
  const bool to_utf8 = (data[1] & 1U) != 0;
  static NomsbTextModel model(NomsbModel::builtin());
  if ((data[1] & 2U) != 0) options.nomsb = &model;
  const std::size_t capacity = 1 + (data[0] >> 3);
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

  if (to_utf8) {
    check_conversion(input, options, utf8, header_utf8);
    options.output = &utf8;
  }
  MemoryLines memory(input);
  ByteSink in_memory;
  const FilterStats stats = filter_lines(memory, options, in_memory);
  if (!to_utf8 && in_memory.view().size() > input.size()) __builtin_trap();

  // The whole text at once, judged from block masks, as its lines one by one.
  const reference::ByLines by_lines = reference::filter_by_lines(input, options);
  if (by_lines.output != in_memory.view() || !reference::same_counts(by_lines.stats, stats))
    __builtin_trap();

  const int fd = memfd_create("fuzz_filter", 0);
  if (fd < 0 || write_all(fd, input) != 0 || lseek(fd, 0, SEEK_SET) != 0) __builtin_trap();
  LineReader reader(fd, capacity);
  Collected drained;
  ByteSink blocks(drained, 16);
  filter_lines(reader, options, blocks);
  blocks.flush();
  close(fd);
  if (drained.bytes != in_memory.view()) __builtin_trap();
  return 0;
}
