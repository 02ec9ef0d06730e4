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
#include <string>
#include <string_view>

#include "common/byte_sink.h"
#include "common/line_source.h"
#include "driver/fd_io.h"
#include "driver/line_loop.h"

namespace {

constexpr ksmend::LineType forced_types[] = {
    ksmend::LINE_PLAIN, ksmend::LINE_PLAIN,  ksmend::LINE_NOMSB,
    ksmend::LINE_BASE64, ksmend::LINE_ISO2022KR, ksmend::LINE_QP,
};

struct Collected {
  std::string bytes;
};

void collect(void* context, std::string_view bytes) {
  static_cast<Collected*>(context)->bytes.append(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ksmend;
  if (size == 0) return 0;
  const unsigned mode = data[0] % 6;
  const LineType forced = forced_types[mode];
  const bool auto_nomsb = mode == 1;
  const std::size_t capacity = 1 + (data[0] >> 3);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  MemoryLines memory(input);
  ByteSink in_memory;
  filter_lines(memory, forced, auto_nomsb, in_memory);
  if (in_memory.view().size() > input.size()) __builtin_trap();

  const int fd = memfd_create("fuzz_filter", 0);
  if (fd < 0 || write_all(fd, input) != 0 || lseek(fd, 0, SEEK_SET) != 0) __builtin_trap();
  LineReader reader(fd, capacity);
  Collected drained;
  ByteSink blocks(&collect, &drained, 16);
  filter_lines(reader, forced, auto_nomsb, blocks);
  blocks.flush();
  close(fd);
  if (drained.bytes != in_memory.view()) __builtin_trap();
  return 0;
}
