#include "mime/lookahead.h"

namespace ksmend {

bool Lookahead::next_line(std::string_view& line) {
  if (next_ < ends_.size()) {
    line = held(0);
    ++next_;
    return true;
  }
  // Every held line is handed out; the last stays valid until now.
  lines_.clear();
  ends_.clear();
  next_ = 0;
  if (ended_) return false;
  if (input_.next_line(line)) return true;
  ended_ = true;
  return false;
}

bool Lookahead::peek(std::size_t k) {
  while (ends_.size() - next_ <= k) {
    std::string_view line;
    if (ended_ || !input_.next_line(line)) {
      ended_ = true;
      return false;
    }
    lines_.append(line);
    ends_.push_back(lines_.size());
  }
  return true;
}

std::string_view Lookahead::held(std::size_t k) const {
  const std::size_t index = next_ + k;
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(lines_).substr(begin, ends_[index] - begin);
}

}  // namespace ksmend
