// Property: whatever the buffer capacity (and so the read sizes), the lines
// the reader hands out are whole, end at their only '\n' (the last may lack
// it), and concatenated reproduce the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/fd_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t capacity = 1 + data[0] % 64;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int fd = memfd_create("fuzz_line_reader", 0);
  if (fd < 0 || ksmend::write_all(fd, input) != 0 || lseek(fd, 0, SEEK_SET) != 0)
    __builtin_trap();
  ksmend::LineReader reader(fd, capacity);
  std::string joined;
  std::string_view line;
  ksmend::LineReader::Status status;
  while ((status = reader.next(line)) == ksmend::LineReader::LINE) {
    const auto nl = line.find('\n');
    if (line.empty() || (nl != std::string_view::npos && nl + 1 != line.size()))
      __builtin_trap();
    if (nl == std::string_view::npos && joined.size() + line.size() != input.size())
      __builtin_trap();
    joined.append(line);
  }
  close(fd);
  if (status != ksmend::LineReader::END || joined != input) __builtin_trap();
  return 0;
}
