#include "common/held_bytes.h"

#include <algorithm>

namespace ksmend {

void TextTally::add(std::string_view bytes) {
  bytes_ += bytes.size();
  for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string_view::npos; ++at)
    ++line_ends_;
  for (const char c : bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 3))) {
    last_[0] = last_[1];
    last_[1] = last_[2];
    last_[2] = c;
  }
}

std::uint64_t TextTally::lines() const {
  return line_ends_ + static_cast<std::uint64_t>(bytes_ > 0 && last_[2] != '\n');
}

std::size_t TextTally::empty_line_size() const {
  // The text starts a line: a line end alone at its start is a line too.
  if (last_[2] != '\n') return 0;
  if (bytes_ == 1 || last_[1] == '\n') return 1;
  if (last_[1] == '\r' && (bytes_ == 2 || last_[0] == '\n')) return 2;
  return 0;
}

bool HeldBytes::drain(std::string_view bytes) {
  if (bytes.empty()) return true;
  tally_.add(bytes);
  if (!spilling_ && after_.size() == 0 && memory_.size() + bytes.size() > in_memory_ &&
      make_spill_ != nullptr && *make_spill_) {
    if (!spill_) spill_ = (*make_spill_)();
    spilling_ = spill_ != nullptr;
  }
  if (spilling_ && after_.size() == 0 && spill_->append(bytes)) return true;
  // No store, or one that failed: memory keeps what it could not.
  (spilling_ ? after_ : memory_).append(bytes);
  return true;
}

int HeldBytes::replay(ByteSink& out) {
  out.append(memory_.view());
  const int error = spilling_ ? spill_->replay(out) : 0;
  out.append(after_.view());
  memory_.clear();
  after_.clear();
  spilling_ = false;
  tally_ = {};
  return error;
}

}  // namespace ksmend
