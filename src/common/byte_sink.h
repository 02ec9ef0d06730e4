#ifndef KSMEND_COMMON_BYTE_SINK_H
#define KSMEND_COMMON_BYTE_SINK_H

#include <cstddef>
#include <memory>
#include <string_view>

namespace ksmend {

// Collects the decoders' output in one block. Without a drain it keeps every
// byte (tests, in-memory runs). With a drain, a full block is handed to it
// and reused, so memory stays at one block plus the longest line's output;
// the drain is how the driver gets bytes to a file without the decoders
// knowing about files.
class ByteSink {
 public:
  using Drain = void (*)(void* context, std::string_view bytes);

  ByteSink() = default;
  ByteSink(Drain drain, void* context, std::size_t block_size);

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

  std::string_view view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }

 private:
  void make_room(std::size_t n);

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  Drain drain_ = nullptr;
  void* context_ = nullptr;
  std::size_t block_size_ = 0;
};

}  // namespace ksmend

#endif
