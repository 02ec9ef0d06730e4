#ifndef KSMEND_TESTS_REFERENCE_MEMORY_BYTES_H
#define KSMEND_TESTS_REFERENCE_MEMORY_BYTES_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/byte_source.h"

namespace ksmend {

// Bytes of a text in memory, at most `piece` bytes a read (as a pipe may
// give them).
class MemoryBytes final : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view text, std::size_t piece = std::string_view::npos)
      : rest_(text), piece_(piece == 0 ? 1 : piece) {}
  std::size_t read(char* into, std::size_t n) override {
    const std::size_t count = std::min({n, rest_.size(), piece_});
    if (count > 0) std::memcpy(into, rest_.data(), count);
    rest_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view rest_;
  std::size_t piece_;
};

}  // namespace ksmend

#endif
