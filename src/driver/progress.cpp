/*
 * Keeps one status line on a terminal, redrawn over itself with a carriage return and no line
 * feed. update() reads the clock at each call but draws only when the interval has passed;
 * finish() draws regardless, then blanks the line. The width of the last text is carried between
 * drawings so that leftovers can be covered.
 */
#include "driver/progress.h"

#include <time.h>

#include <atomic>
#include <cstdio>

#include "run/fd_io.h"

namespace ksmend {

namespace {

double seconds_now() {
  // The monotonic clock keeps a change of the system time out of the rate and the redraw interval.
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

constexpr double redraw_every = 0.25;  // seconds

// One flag for the whole process, because on_screen() has no object to ask; atomic, so another
// thread may read it.
std::atomic<bool> drawn{false};

}  // namespace

bool ProgressDisplay::on_screen() { return drawn.load(); }

ProgressDisplay::ProgressDisplay(int fd, std::uint64_t total)
    : fd_(fd), total_(total), start_(seconds_now()) {}

std::string ProgressDisplay::line(std::uint64_t done, std::uint64_t total, double seconds) {
  const double mb = static_cast<double>(done) / 1e6;
  const double rate = seconds > 0 ? mb / seconds : 0;
  char text[160];
  if (total == 0) {
    std::snprintf(text, sizeof text, "ksmend: %.1f MB, %.0f MB/s", mb, rate);
    return text;
  }
  const double percent = 100.0 * static_cast<double>(done) / static_cast<double>(total);
  const double left_mb = static_cast<double>(total > done ? total - done : 0) / 1e6;
  // Rounded to the nearest second: 30 MB left at 4 MB/s is 7.5, shown as 0:08. A rate of zero
  // shows 0:00 instead of dividing by it.
  const auto left = static_cast<unsigned long>(rate > 0 ? left_mb / rate + 0.5 : 0);
  std::snprintf(text, sizeof text, "ksmend: %.1f of %.1f MB, %.0f%%, %.0f MB/s, %lu:%02lu left",
                mb, static_cast<double>(total) / 1e6, percent, rate, left / 60, left % 60);
  return text;
}

void ProgressDisplay::draw(std::uint64_t done, double now) {
  last_ = now;
  std::string text = line(done, total_, now - start_);
  const std::size_t width = text.size();
  // Blanks over what a longer line before it left behind.
  if (width < width_) text.append(width_ - width, ' ');
  // The width without the padding: 50 characters after 60 get 10 blanks, and 50 is kept.
  width_ = width;
  text.insert(text.begin(), '\r');
  (void)write_all(fd_, text);
  drawn = true;
}

void ProgressDisplay::update(std::uint64_t done) {
  const double now = seconds_now();
  if (last_ < 0 || now - last_ >= redraw_every) draw(done, now);
}

void ProgressDisplay::finish(std::uint64_t done) {
  draw(done, seconds_now());
  std::string erase = "\r";
  erase.append(width_, ' ');
  erase.push_back('\r');
  (void)write_all(fd_, erase);
  drawn = false;
}

}  // namespace ksmend
