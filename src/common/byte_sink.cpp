/*
 * Gathers output in one heap block that either keeps growing or, with a drain attached, is emptied
 * into it and reused. Room is made by flushing first and growing only if that was not enough.
 * After a failed drain, output is still accepted but dropped.
 */
#include "common/byte_sink.h"

#include <algorithm>
#include <cstring>

namespace ksmend {

namespace {

constexpr std::size_t initial_capacity = 256;

}  // namespace

ByteSink::ByteSink()
    : data_(std::make_unique_for_overwrite<char[]>(initial_capacity)),
      capacity_(initial_capacity) {}

ByteSink::ByteSink(ByteDrain& drain, std::size_t block_size)
    : data_(std::make_unique_for_overwrite<char[]>(std::max(block_size, std::size_t{1}))),
      capacity_(std::max(block_size, std::size_t{1})),
      drain_(&drain),
      block_size_(capacity_) {}

void ByteSink::drain(std::string_view bytes) {
  if (!failed_ && !drain_->drain(bytes)) failed_ = true;
}

void ByteSink::append(std::string_view s) {
  // A long run goes to the drain as it stands instead of through the block.
  if (drain_ != nullptr && s.size() >= block_size_) {
    // Buffered bytes came earlier, so they must leave before the long run does.
    flush();
    drain(s);
    return;
  }
  if (s.empty()) return;  // an empty view may carry a null pointer
  std::memcpy(reserve(s.size()), s.data(), s.size());
  size_ += s.size();
}

void ByteSink::flush() {
  if (drain_ != nullptr && size_ > 0) {
    drain(view());
    size_ = 0;
  }
}

void ByteSink::make_room(std::size_t n) {
  flush();
  if (capacity_ - size_ >= n) return;
  // Doubling may fall short of one big request: with 256 bytes held and 1000 asked for, 1256 wins
  // over 512.
  const std::size_t wanted = std::max({capacity_ * 2, size_ + n, initial_capacity});
  auto bigger = std::make_unique_for_overwrite<char[]>(wanted);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = wanted;
}

}  // namespace ksmend
