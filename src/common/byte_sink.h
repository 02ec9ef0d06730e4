#ifndef KSMEND_COMMON_BYTE_SINK_H
#define KSMEND_COMMON_BYTE_SINK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace ksmend {

// The far end of a sink: takes each full block of output. The driver's is a
// file descriptor; tests and fuzzers collect into memory.
class ByteDrain {
 public:
  virtual ~ByteDrain() = default;
  // Takes the bytes; false when they could not be written. After the first
  // failure the sink drops further output and reports failed().
  virtual bool drain(std::string_view bytes) = 0;
};

// Where a conversion's output goes, as its one routine sees it: a file
// descriptor, a Maildir message that must know its size, a report beside
// the mail. It takes each block, and tells how much it wrote and why it
// stopped.
class OutputDrain : public ByteDrain {
 public:
  // errno of the first failure, or 0; after one it takes nothing more.
  [[nodiscard]] virtual int error() const = 0;
  // Bytes written so far.
  [[nodiscard]] virtual std::uint64_t written() const = 0;
};

// Collects the decoders' output in one block. Without a drain it keeps every
// byte (tests, in-memory runs). With a drain, a full block is handed to it
// and reused, so memory stays at one block plus the longest line's output.
// The area it hands out is never null, even for zero bytes.
class ByteSink {
 public:
  ByteSink();
  ByteSink(ByteDrain& drain, std::size_t block_size);

  void put(char c) {
    if (size_ == capacity_) make_room(1);
    data_[size_++] = c;
  }
  void append(std::string_view s);

  // Returns room for at least n more bytes. Write through the pointer, then
  // pass the end of what was written to commit().
  char* reserve(std::size_t n) {
    if (capacity_ - size_ < n) make_room(n);
    return data_.get() + size_;
  }
  void commit(const char* end) {
    size_ = static_cast<std::size_t>(end - data_.get());
  }

  // Hands every buffered byte to the drain (no-op without one).
  void flush();

  // True once the drain failed; the filter stops at the next line.
  [[nodiscard]] bool failed() const { return failed_; }

  std::string_view view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }

 private:
  void make_room(std::size_t n);
  void drain(std::string_view bytes);

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  ByteDrain* drain_ = nullptr;
  std::size_t block_size_ = 0;
  bool failed_ = false;
};

}  // namespace ksmend

#endif
