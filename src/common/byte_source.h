#ifndef KSMEND_COMMON_BYTE_SOURCE_H
#define KSMEND_COMMON_BYTE_SOURCE_H

#include <cstddef>

namespace ksmend {

// Bytes of the input, in whatever pieces come: a file descriptor's, a
// file's first blocks, bytes with their line ends read otherwise.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes; 0 at the end of the input or after a failure.
  virtual std::size_t read(char* into, std::size_t n) = 0;
  // errno of the read that failed, or 0.
  [[nodiscard]] virtual int error() const { return 0; }
};

}  // namespace ksmend

#endif
