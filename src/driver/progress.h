#ifndef KSMEND_DRIVER_PROGRESS_H
#define KSMEND_DRIVER_PROGRESS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "common/line_source.h"

namespace ksmend {

// One line on a terminal that says how far a long run has come: bytes done
// of the total, percent, MB/s and the time left (without a known total,
// bytes and MB/s). It is redrawn in place a few times a second and erased
// at the end.
class ProgressDisplay {
 public:
  // `total` is the input's size, or 0 when it is not known (a pipe).
  ProgressDisplay(int fd, std::uint64_t total);

  // Redraws when enough time has passed since the last drawing, and the
  // first time it is called.
  void update(std::uint64_t done);
  // Draws the final state, then erases the line.
  void finish(std::uint64_t done);

  // The line for `done` bytes after `seconds` (without the leading '\r').
  [[nodiscard]] static std::string line(std::uint64_t done, std::uint64_t total, double seconds);

 private:
  void draw(std::uint64_t done, double now);

  int fd_;
  std::uint64_t total_;
  double start_;
  double last_ = -1;
  std::size_t width_ = 0;  // of the last line drawn
};

// Counts the bytes of the lines that pass and tells the display now and
// then: the clock is read once per 256 KiB, not per line.
class ProgressLines final : public LineSource {
 public:
  ProgressLines(LineSource& lines, ProgressDisplay& display) : lines_(lines), display_(display) {}
  bool next_line(std::string_view& line) override {
    if (!lines_.next_line(line)) return false;
    done_ += line.size();
    if (done_ >= next_check_) {
      display_.update(done_);
      next_check_ = done_ + check_every;
    }
    return true;
  }
  [[nodiscard]] std::uint64_t done() const { return done_; }

 private:
  static constexpr std::uint64_t check_every = std::uint64_t{256} << 10;
  LineSource& lines_;
  ProgressDisplay& display_;
  std::uint64_t done_ = 0;
  std::uint64_t next_check_ = 0;
};

}  // namespace ksmend

#endif
