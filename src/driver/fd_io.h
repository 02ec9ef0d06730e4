#ifndef KSMEND_DRIVER_FD_IO_H
#define KSMEND_DRIVER_FD_IO_H

#include <cstddef>
#include <memory>
#include <string_view>

#include "common/line_source.h"

namespace ksmend {

// Writes every byte, retrying short writes and EINTR. Returns 0 or the
// errno of the failure.
int write_all(int fd, std::string_view bytes);

// Writes "name: message\n" to standard error, as perror(3) does.
void report(std::string_view name, std::string_view message);

// Reads a file descriptor in large blocks and hands out whole lines ('\n'
// included; the last one may lack it). A line longer than the buffer grows
// it, so lines are never split and memory follows the longest line.
class LineReader final : public LineSource {
 public:
  enum Status { LINE, END, ERROR };

  explicit LineReader(int fd, std::size_t capacity = std::size_t{128} << 10);

  // The line stays valid until the next call. After a read error, the bytes
  // read before it come out as a last line, then ERROR.
  Status next(std::string_view& line);
  bool next_line(std::string_view& line) override { return next(line) == LINE; }

  // errno of the read (or buffer growth) that failed, or 0.
  [[nodiscard]] int error() const { return error_; }

 private:
  void fill();

  struct Free {
    void operator()(char* p) const noexcept;
  };

  int fd_;
  std::unique_ptr<char, Free> buffer_;  // malloc'd: realloc can grow it in place
  std::size_t capacity_;
  std::size_t begin_ = 0;    // start of the next line
  std::size_t scanned_ = 0;  // no '\n' in [begin_, scanned_)
  std::size_t end_ = 0;      // end of the bytes read
  bool at_end_ = false;
  int error_ = 0;
};

// The far end of the output sink: writes each block with write(2) and keeps
// the first failure; once failed it writes nothing more.
class BlockWriter {
 public:
  explicit BlockWriter(int fd) : fd_(fd) {}
  void write(std::string_view bytes) {
    if (error_ == 0 && !bytes.empty()) error_ = write_all(fd_, bytes);
  }
  [[nodiscard]] int error() const { return error_; }
  void set_error(int e) {
    if (error_ == 0) error_ = e;
  }
  static void drain(void* self, std::string_view bytes) {
    static_cast<BlockWriter*>(self)->write(bytes);
  }

 private:
  int fd_;
  int error_ = 0;
};

}  // namespace ksmend

#endif
