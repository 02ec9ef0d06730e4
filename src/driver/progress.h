#ifndef KSMEND_DRIVER_PROGRESS_H
#define KSMEND_DRIVER_PROGRESS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "run/convert.h"

namespace ksmend {

// One line on a terminal that says how far a long run has come: bytes done
// of the total, percent, MB/s and the time left (without a known total,
// bytes and MB/s). It is redrawn in place a few times a second and erased
// at the end.
class ProgressDisplay final : public Progress {
 public:
  // `total` is the input's size, or 0 when it is not known (a pipe).
  ProgressDisplay(int fd, std::uint64_t total);

  // Redraws when enough time has passed since the last drawing, and the
  // first time it is called.
  void update(std::uint64_t done) override;
  // Draws the final state, then erases the line.
  void finish(std::uint64_t done) override;

  // Whether a progress line stands on the terminal now: what is written
  // then starts on a line of its own.
  [[nodiscard]] static bool on_screen();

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

}  // namespace ksmend

#endif
