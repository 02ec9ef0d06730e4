#ifndef KSMEND_TESTS_REFERENCE_PIECEWISE_LINES_H
#define KSMEND_TESTS_REFERENCE_PIECEWISE_LINES_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/line_source.h"

namespace ksmend::reference {

// Lines of a text in memory, as a reader that holds `capacity` bytes hands
// them out: a line longer than that comes through next_text in pieces of
// `capacity` bytes, open but for the last, and a last line without its end
// in open pieces only (the reader learns that it is over when the input
// ends); next_line gives the rest of the line in hand, whole. As such a
// reader's buffer, what it hands out is overwritten by the next call: a
// view kept past it reads other bytes.
class PiecewiseLines final : public LineSource {
 public:
  PiecewiseLines(std::string_view text, std::size_t capacity)
      : rest_(text), capacity_(capacity == 0 ? 1 : capacity) {}

  bool next_line(std::string_view& line) override {
    if (rest_.empty()) return false;
    line = hand_out(line_length());
    return true;
  }
  bool next_text(std::string_view& text, bool& open) override {
    if (rest_.empty()) return false;
    const std::size_t length = line_length();
    open = length > capacity_ || rest_.find('\n') == std::string_view::npos;
    text = hand_out(std::min(length, capacity_));
    return true;
  }

 private:
  std::string_view hand_out(std::size_t length) {
    // The bytes handed out before are spoilt first, past what comes now.
    std::fill_n(buffer_.begin(), handed_, '#');
    if (buffer_.size() < length) buffer_.resize(length, '#');
    std::copy_n(rest_.data(), length, buffer_.begin());
    rest_.remove_prefix(length);
    handed_ = length;
    return std::string_view(buffer_).substr(0, length);
  }

  [[nodiscard]] std::size_t line_length() const {
    const std::size_t end = rest_.find('\n');
    return end == std::string_view::npos ? rest_.size() : end + 1;
  }

  std::string_view rest_;
  std::size_t capacity_;
  std::string buffer_;
  std::size_t handed_ = 0;
};

}  // namespace ksmend::reference

#endif
