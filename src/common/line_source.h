#ifndef KSMEND_COMMON_LINE_SOURCE_H
#define KSMEND_COMMON_LINE_SOURCE_H

#include <string_view>

namespace ksmend {

// Hands out whole lines: every byte up to and including the next '\n'; the
// last line of an input may lack it. A line stays valid until the next call.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // Returns false at the end of the input or when reading failed.
  virtual bool next_line(std::string_view& line) = 0;
  // One or more whole lines at once, as many as are in hand; stays valid
  // until the next call. Returns false as next_line does.
  virtual bool next_lines(std::string_view& lines) { return next_line(lines); }
  // next_lines; or, where one line is longer than the source holds at
  // once, its bytes so far with `open` set, the rest of it to come first in
  // the next call (again open, or ending the line).
  virtual bool next_text(std::string_view& text, bool& open) {
    open = false;
    return next_lines(text);
  }
};

// Lines of a text already in memory.
class MemoryLines final : public LineSource {
 public:
  explicit MemoryLines(std::string_view text) : rest_(text) {}
  bool next_line(std::string_view& line) override {
    if (rest_.empty()) return false;
    const auto end = rest_.find('\n');
    const auto length = end == std::string_view::npos ? rest_.size() : end + 1;
    line = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return true;
  }
  bool next_lines(std::string_view& lines) override {
    if (rest_.empty()) return false;
    lines = rest_;
    rest_ = {};
    return true;
  }

 private:
  std::string_view rest_;
};

}  // namespace ksmend

#endif
