/*
 * Moves bytes between file descriptors and memory, and cuts input into lines without copying them
 * out. Reads and writes interrupted by a signal are repeated; other failures surface as errno
 * values. The line reader keeps one buffer in which begin_ <= scanned_ <= end_ <= capacity_: its
 * methods hand out views into it and advance begin_, and call fill() when no newline is left.
 * Since fill() may move or reallocate the bytes, a view must be used before the next call.
 */
#include "run/fd_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ksmend {

int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return ENOSPC;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  return 0;
}

ssize_t read_some(int fd, char* into, std::size_t n) {
  ssize_t got = 0;
  do {
    got = ::read(fd, into, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

ssize_t read_some_at(int fd, char* into, std::size_t n, off_t offset) {
  ssize_t got = 0;
  do {
    got = ::pread(fd, into, n, offset);
  } while (got < 0 && errno == EINTR);
  return got;
}

void Fd::reset(int fd) {
  // In a self-move, release() has already set fd_ to -1, so nothing is closed before the
  // descriptor is stored back.
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = fd;
}

std::size_t FdBytes::read(char* into, std::size_t n) {
  // The first failure sticks. As 0 means both end and failure, the caller tells them apart by
  // error().
  if (error_ != 0) return 0;
  const ssize_t r = read_some(fd_, into, n);
  if (r < 0) {
    error_ = errno;
    return 0;
  }
  if (on_read_) on_read_(static_cast<std::size_t>(r));
  return static_cast<std::size_t>(r);
}

void LineReader::Free::operator()(char* p) const noexcept { std::free(p); }

LineReader::LineReader(int fd, std::size_t capacity, std::function<void(std::size_t)> on_read)
    : own_input_(std::make_unique<FdBytes>(fd, std::move(on_read))), input_(own_input_.get()) {
  allocate(capacity);
}

LineReader::LineReader(ByteSource& input, std::size_t capacity) : input_(&input) {
  allocate(capacity);
}

void LineReader::allocate(std::size_t capacity) {
  // At least 1, because fill() grows by doubling and 0 would stay 0.
  capacity_ = std::max<std::size_t>(capacity, 1);
  buffer_.reset(static_cast<char*>(std::malloc(capacity_)));
  if (!buffer_) {
    capacity_ = 0;
    error_ = ENOMEM;
  }
}

LineReader::Status LineReader::next(std::string_view& line) {
  for (;;) {
    char* base = buffer_.get();
    // The search resumes at scanned_, so a long line arriving over many reads is not searched
    // again from its start.
    const void* nl = end_ > scanned_ ? std::memchr(base + scanned_, '\n', end_ - scanned_) : nullptr;
    if (nl != nullptr) {
      const auto stop = static_cast<std::size_t>(static_cast<const char*>(nl) - base) + 1;
      line = std::string_view(base + begin_, stop - begin_);
      begin_ = scanned_ = stop;
      return LINE;
    }
    scanned_ = end_;
    if (at_end_ || error_ != 0) {
      if (begin_ < end_) {
        line = std::string_view(base + begin_, end_ - begin_);
        begin_ = scanned_ = end_;
        return LINE;
      }
      return error_ != 0 ? ERROR : END;
    }
    fill();
  }
}

bool LineReader::next_lines(std::string_view& lines) { return take_lines(lines, nullptr); }

bool LineReader::next_text(std::string_view& text, bool& open) {
  open = false;
  return take_lines(text, &open);
}

bool LineReader::take_lines(std::string_view& lines, bool* open) {
  for (;;) {
    char* base = buffer_.get();
    // The last newline, not the first: from "a\nb\nc" this hands out "a\nb\n" and keeps "c".
    const void* nl = end_ > scanned_ ? ::memrchr(base + scanned_, '\n', end_ - scanned_) : nullptr;
    if (nl != nullptr) {
      const auto stop = static_cast<std::size_t>(static_cast<const char*>(nl) - base) + 1;
      lines = std::string_view(base + begin_, stop - begin_);
      begin_ = scanned_ = stop;
      return true;
    }
    scanned_ = end_;
    if (at_end_ || error_ != 0) return next(lines) == LINE;
    // With begin_ above 0, fill() can still make room by moving the line forward, so only a
    // completely full buffer goes out open.
    if (open != nullptr && begin_ == 0 && end_ == capacity_) {
      lines = std::string_view(base, end_);
      begin_ = scanned_ = end_;
      *open = true;
      return true;
    }
    fill();
  }
}

void LineReader::fill() {
  // Keep the unfinished line, move it to the front, and grow the buffer only
  // when that line fills all of it.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= begin_;
    begin_ = 0;
  }
  if (end_ == capacity_) {
    // Large blocks are remapped rather than copied.
    char* bigger = static_cast<char*>(std::realloc(buffer_.get(), capacity_ * 2));
    // A failed realloc leaves the old block with buffer_, so the unfinished line can still be
    // handed out before ERROR.
    if (bigger == nullptr) {
      error_ = ENOMEM;
      return;
    }
    (void)buffer_.release();
    // realloc has already disposed of the old block; without the release, reset() would free it
    // again.
    buffer_.reset(bigger);
    capacity_ *= 2;
  }
  const std::size_t got = input_->read(buffer_.get() + end_, capacity_ - end_);
  if (got == 0) {
    error_ = input_->error();
    at_end_ = error_ == 0;
  }
  end_ += got;
}

}  // namespace ksmend
