#ifndef KSMEND_COMMON_BYTE_BUFFER_H
#define KSMEND_COMMON_BYTE_BUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

namespace ksmend {

// A growable block of bytes that a read fills. Unlike std::string it
// neither zeroes room it hands out (the read overwrites it) nor copies
// what it holds to grow: realloc remaps a large block. A line of hundreds
// of megabytes is read at the speed of the disk.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept { swap(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    swap(other);
    return *this;
  }
  ~ByteBuffer() = default;

  [[nodiscard]] char* data() { return data_.get(); }
  [[nodiscard]] const char* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  [[nodiscard]] std::string_view view() const { return {data_.get(), size_}; }
  char operator[](std::size_t at) const { return data_[at]; }

  // Room for at least n bytes in all.
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    const std::size_t wanted = std::max(n, 2 * capacity_);
    char* bigger = static_cast<char*>(std::realloc(data_.get(), wanted));
    if (bigger == nullptr) throw std::bad_alloc();
    (void)data_.release();
    data_.reset(bigger);
    capacity_ = wanted;
  }
  // Grows to n bytes; those past the old size are for the caller to write.
  void grow_to(std::size_t n) {
    reserve(n);
    size_ = n;
  }
  // Keeps the first n bytes.
  void shrink_to(std::size_t n) { size_ = std::min(n, size_); }
  void clear() { size_ = 0; }
  // Drops the first n bytes.
  void erase_front(std::size_t n) {
    n = std::min(n, size_);
    if (n < size_) std::memmove(data_.get(), data_.get() + n, size_ - n);
    size_ -= n;
  }
  void assign(std::string_view bytes) {
    clear();
    append(bytes);
  }
  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    const std::size_t old = size_;
    grow_to(old + bytes.size());
    std::memcpy(data_.get() + old, bytes.data(), bytes.size());
  }
  void swap(ByteBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  struct Free {
    void operator()(char* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<char[], Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace ksmend

#endif
