#include "common/byte_sink.h"

#include <algorithm>
#include <cstring>

namespace ksmend {

ByteSink::ByteSink(Drain drain, void* context, std::size_t block_size)
    : drain_(drain), context_(context), block_size_(block_size) {
  capacity_ = block_size;
  data_ = std::make_unique_for_overwrite<char[]>(capacity_);
}

void ByteSink::append(std::string_view s) {
  // A long run goes to the drain as it stands instead of through the block.
  if (drain_ != nullptr && s.size() >= block_size_) {
    flush();
    drain_(context_, s);
    return;
  }
  char* p = reserve(s.size());
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  size_ += s.size();
}

void ByteSink::flush() {
  if (drain_ != nullptr && size_ > 0) {
    drain_(context_, view());
    size_ = 0;
  }
}

void ByteSink::make_room(std::size_t n) {
  flush();
  if (capacity_ - size_ >= n) return;
  const std::size_t wanted = std::max({capacity_ * 2, size_ + n, std::size_t{256}});
  auto bigger = std::make_unique_for_overwrite<char[]>(wanted);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = wanted;
}

}  // namespace ksmend
