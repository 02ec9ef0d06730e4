// Property: the whole filter, run in memory over a multi-line input in each
// mode, never crashes, never writes more than it reads, and writes the same
// bytes whether the lines come from memory or from the block reader with
// any capacity: soft line breaks and Base64 continuation cross lines, so
// this is where reader and loop must agree. The first byte picks the mode
// and the reader's capacity.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/byte_sink.h"
#include "common/line_source.h"
#include "driver/fd_io.h"
#include "filter/filter.h"

namespace {

constexpr std::optional<ksmend::LineType> forced_types[] = {
    std::nullopt,        std::nullopt,           ksmend::LINE_NOMSB,
    ksmend::LINE_BASE64, ksmend::LINE_ISO2022KR, ksmend::LINE_QP,
};

struct Collected final : ksmend::ByteDrain {
  std::string bytes;
  bool drain(std::string_view b) override {
    bytes.append(b);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ksmend;
  if (size == 0) return 0;
  const unsigned mode = data[0] % 6;
  const FilterOptions options{.forced = forced_types[mode], .auto_nomsb = mode == 1};
  const std::size_t capacity = 1 + (data[0] >> 3);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  MemoryLines memory(input);
  ByteSink in_memory;
  filter_lines(memory, options, in_memory);
  if (in_memory.view().size() > input.size()) __builtin_trap();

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
