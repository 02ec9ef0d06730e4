#include "run/chunks.h"

#include <algorithm>
#include <cstring>

namespace ksmend {

namespace {

// Reads start small (a short input is read at once) and grow to this.
constexpr std::size_t block_size = std::size_t{1} << 20;
constexpr std::size_t first_block_size = std::size_t{64} << 10;
constexpr std::string_view from_word = "From ";
// Bytes kept before the first one not handed out: enough to tell whether
// the line before a boundary is empty.
constexpr std::size_t history = 3;

}  // namespace

std::size_t MemoryBytes::read(char* into, std::size_t n) {
  const std::size_t count = std::min(n, rest_.size());
  if (count > 0) std::memcpy(into, rest_.data(), count);
  rest_.remove_prefix(count);
  return count;
}

ChunkReader::ChunkReader(ByteSource& input, ChunkLimits limits)
    : input_(input),
      chunk_size_(std::max<std::size_t>(limits.chunk_size, 1)),
      largest_(limits.largest),
      next_block_(first_block_size) {}

bool ChunkReader::fill() {
  if (ended_) return false;
  // Room for the block: what was handed out goes first, while what is
  // left of it is only the start of a line or a chunk.
  drop_handed_out();
  const std::size_t old = buffer_.size();
  const std::size_t want = next_block_;
  next_block_ = std::min(2 * next_block_, block_size);
  buffer_.resize(old + want);
  const std::size_t got = input_.read(buffer_.data() + old, want);
  buffer_.resize(old + got);
  if (got == 0) ended_ = true;
  return got > 0;
}

char ChunkReader::before(std::size_t at, std::size_t back) const {
  return at >= back ? buffer_[at - back] : '\0';
}

bool ChunkReader::is_boundary(std::size_t at) const {
  if (at >= buffer_.size() || buffer_[at] != 'F') return false;
  if (at_input_start_ && at == 0) return false;  // the first line of the input
  if (buffer_.compare(at, from_word.size(), from_word) != 0) return false;
  // The line before ends here, and is "\n" or "\r\n" at a line start (or
  // at the start of the input).
  if (before(at, 1) != '\n') return false;
  const std::size_t empty_lf = at - 1;
  if ((at_input_start_ && empty_lf == 0) || before(at, 2) == '\n') return true;
  if (before(at, 2) != '\r') return false;
  const std::size_t empty_crlf = at - 2;
  return (at_input_start_ && empty_crlf == 0) || before(at, 3) == '\n';
}

std::size_t ChunkReader::find_boundary(std::size_t from) const {
  for (std::size_t at = buffer_.find("\nFrom ", from == 0 ? 0 : from - 1); at != std::string::npos;
       at = buffer_.find("\nFrom ", at + 1)) {
    if (is_boundary(at + 1)) return at + 1;
  }
  return std::string::npos;
}

void ChunkReader::drop_handed_out() {
  // Keep a few bytes of history; the rest before the position goes.
  if (position_ < block_size) return;
  const std::size_t cut = position_ - history;
  buffer_.erase(0, cut);
  position_ -= cut;
  searched_ -= std::min(searched_, cut);
  newline_scanned_ -= std::min(newline_scanned_, cut);
  last_newline_ = last_newline_ != std::string::npos && last_newline_ >= cut ? last_newline_ - cut
                                                                             : std::string::npos;
  at_input_start_ = false;
}

std::size_t ChunkReader::last_newline() {
  // Only the bytes read since the last call are searched: a line of
  // hundreds of megabytes comes in many blocks.
  const std::size_t from = std::max(newline_scanned_, position_);
  if (buffer_.size() > from) {
    const void* nl = memrchr(buffer_.data() + from, '\n', buffer_.size() - from);
    if (nl != nullptr) last_newline_ = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data());
  }
  newline_scanned_ = buffer_.size();
  return last_newline_ != std::string::npos && last_newline_ >= position_ ? last_newline_
                                                                          : std::string::npos;
}

ChunkReader::Kind ChunkReader::next(std::string& chunk) {
  chunk.clear();
  streaming_ = false;
  searched_ = std::max(searched_, position_ + chunk_size_);
  for (;;) {
    // A boundary can only be found once the bytes after it are read.
    const std::size_t boundary = find_boundary(searched_);
    if (boundary != std::string::npos) {
      chunk.assign(buffer_, position_, boundary - position_);
      position_ = boundary;
      searched_ = 0;
      return Kind::chunk;
    }
    // "From " may straddle the end of what is read.
    searched_ = std::max(searched_, buffer_.size() > from_word.size() ? buffer_.size() - from_word.size() + 1 : 0);
    if (buffer_.size() - position_ > largest_) {
      // Outsize: whole lines so far, the rest line by line.
      const std::size_t last = last_newline();
      if (last != std::string::npos) {
        chunk.assign(buffer_, position_, last + 1 - position_);
        position_ = last + 1;
        streaming_ = true;
        searched_ = 0;
        return Kind::outsize;
      }
    }
    if (!fill()) break;
  }
  searched_ = 0;
  if (position_ == buffer_.size()) return Kind::end;
  chunk.assign(buffer_, position_, std::string::npos);
  position_ = buffer_.size();
  return Kind::chunk;
}

bool ChunkReader::stream_line(std::string_view& line) {
  if (!streaming_) return false;
  // Each block is searched once, however long the line: fill() may move
  // the bytes, so the search goes on at the same distance from position_.
  std::size_t end = buffer_.find('\n', position_);
  while (end == std::string::npos) {
    const std::size_t searched = buffer_.size() - position_;
    if (!fill()) break;
    end = buffer_.find('\n', position_ + searched);
  }
  if (position_ == buffer_.size() || is_boundary(position_)) {
    streaming_ = false;
    return false;
  }
  const std::size_t stop = end == std::string::npos ? buffer_.size() : end + 1;
  line = std::string_view(buffer_).substr(position_, stop - position_);
  position_ = stop;
  return true;
}

}  // namespace ksmend
