#ifndef KSMEND_RUN_FD_IO_H
#define KSMEND_RUN_FD_IO_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "common/byte_sink.h"
#include "common/line_source.h"
#include "common/byte_source.h"

namespace ksmend {

// Writes every byte, retrying short writes and EINTR; a write that takes
// nothing is a failure (ENOSPC), not a reason to try again for ever.
// Returns 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes);

// read(2) and pread(2), tried again while a signal interrupts them.
ssize_t read_some(int fd, char* into, std::size_t n);
ssize_t read_some_at(int fd, char* into, std::size_t n, off_t offset);

// A file descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_;
};

// The bytes of a file descriptor, read in large blocks; `on_read` hears
// how many bytes came (progress).
class FdBytes final : public ByteSource {
 public:
  explicit FdBytes(int fd, std::function<void(std::size_t)> on_read = {})
      : fd_(fd), on_read_(std::move(on_read)) {}
  std::size_t read(char* into, std::size_t n) override;
  [[nodiscard]] int error() const override { return error_; }

 private:
  int fd_;
  std::function<void(std::size_t)> on_read_;
  int error_ = 0;
};

// Reads a byte source in large blocks and hands out whole lines ('\n'
// included; the last one may lack it). A line longer than the buffer grows
// it for next_line(); next_text() hands out a buffer's worth of it at a
// time instead.
class LineReader final : public LineSource {
 public:
  enum Status { LINE, END, ERROR };

  explicit LineReader(ByteSource& input, std::size_t capacity = std::size_t{128} << 10);
  // A file descriptor's bytes; `on_read` hears how many each read brought.
  explicit LineReader(int fd, std::size_t capacity = std::size_t{128} << 10,
                      std::function<void(std::size_t)> on_read = {});

  // The line stays valid until the next call. After a read error, the bytes
  // read before it come out as a last line, then ERROR.
  Status next(std::string_view& line);
  bool next_line(std::string_view& line) override { return next(line) == LINE; }
  // Every whole line read so far, or the last line of the input.
  bool next_lines(std::string_view& lines) override;
  // next_lines, or the buffer's bytes of a line that fills it, rather than
  // a buffer grown to hold the line.
  bool next_text(std::string_view& text, bool& open) override;

  // errno of the read (or buffer growth) that failed, or 0.
  [[nodiscard]] int error() const { return error_; }

 private:
  void allocate(std::size_t capacity);
  void fill();
  bool take_lines(std::string_view& lines, bool* open);

  struct Free {
    void operator()(char* p) const noexcept;
  };

  std::unique_ptr<FdBytes> own_input_;
  ByteSource* input_;
  std::unique_ptr<char, Free> buffer_;  // malloc'd: realloc can grow it in place
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // start of the next line
  std::size_t scanned_ = 0;  // no '\n' in [begin_, scanned_)
  std::size_t end_ = 0;      // end of the bytes read
  bool at_end_ = false;
  int error_ = 0;
};

// The far end of the output sink: writes each block to a file descriptor
// with write(2), keeps the first failure and, once failed, writes nothing
// more.
class FdWriter final : public OutputDrain {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  bool drain(std::string_view bytes) override {
    if (error_ == 0 && !bytes.empty()) {
      error_ = write_all(fd_, bytes);
      if (error_ == 0) written_ += bytes.size();
    }
    return error_ == 0;
  }
  [[nodiscard]] int error() const override { return error_; }
  [[nodiscard]] std::uint64_t written() const override { return written_; }

 private:
  int fd_;
  int error_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace ksmend

#endif
