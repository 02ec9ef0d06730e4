#include "mime/lookahead.h"

#include <array>
#include <utility>

#include "common/byte_scan.h"
#include "line_loop/line_pieces.h"

namespace ksmend {

bool Lookahead::fill() {
  if (!pending_.empty()) return true;
  if (ended_ || !input_.next_text(pending_, pending_open_)) {
    // An input that ends inside a line ends that line.
    lines_read_ += static_cast<std::uint64_t>(line_open_);
    line_open_ = false;
    ended_ = true;
    pending_ = {};
    return false;
  }
  return true;
}

bool Lookahead::take(std::string_view& piece, bool& open) {
  open = false;
  if (!fill()) return false;
  if (pending_open_) {
    line_open_ = true;
    open = true;
    piece = pending_;
    pending_ = {};
    pending_open_ = false;
    bytes_read_ += piece.size();
    return true;
  }
  line_open_ = false;
  const std::size_t end = pending_.find('\n');
  const std::size_t length = end == std::string_view::npos ? pending_.size() : end + 1;
  piece = pending_.substr(0, length);
  pending_.remove_prefix(length);
  bytes_read_ += length;
  ++lines_read_;
  return true;
}

std::string_view Lookahead::lines_in_hand() {
  held_in_hand_ = next_ < ends_.size();
  if (held_in_hand_) {
    const std::size_t whole = ends_.size() - static_cast<std::size_t>(held_open_);
    if (next_ >= whole) return {};
    const std::size_t begin = next_ == 0 ? 0 : ends_[next_ - 1];
    return {held_base() + begin, ends_[whole - 1] - begin};
  }
  // Every held line is handed out: none is in use any more.
  drop_held();
  if (!fill() || pending_open_) return {};
  return pending_;
}

void Lookahead::take_lines(std::size_t bytes, std::size_t lines) {
  if (held_in_hand_) {
    // Counted as read when they were peeked at.
    next_ += lines;
    return;
  }
  line_open_ = false;
  pending_.remove_prefix(bytes);
  bytes_read_ += bytes;
  lines_read_ += lines;
}

bool Lookahead::next_held(std::string_view& line, bool& open) {
  open = false;
  if (next_ < ends_.size()) {
    line = held(0);
    ++next_;
    // The rest of a line held in part comes from the input.
    if (next_ == ends_.size()) open = std::exchange(held_open_, false);
    return true;
  }
  // Every held line is handed out; the last stays valid until now.
  drop_held();
  return false;
}

void Lookahead::drop_held() {
  lines_.clear();
  ends_.clear();
  next_ = 0;
  in_input_ = nullptr;
  copied_ = false;
}

void Lookahead::keep_held() {
  if (copied_) return;
  if (!ends_.empty()) lines_.assign(in_input_, ends_.back());
  copied_ = true;
}

bool Lookahead::next_line(std::string_view& line) {
  bool open = false;
  if (!next_held(line, open) && !take(line, open)) return false;
  if (!open) return true;
  gathered_.assign(line);
  for (std::string_view piece; open && take(piece, open);) gathered_.append(piece);
  line = gathered_;
  return true;
}

bool Lookahead::next_piece(std::string_view& piece, bool& open) {
  return next_held(piece, open) || take(piece, open);
}

bool Lookahead::peek_more(std::size_t k) {
  while (ends_.size() - next_ <= k) {
    if (held_open_) return false;
    if (!pending_.empty() && !pending_open_ && !copied_) {
      // The whole lines of the text in hand are held where they stand,
      // found a run at a time, more than asked for: whoever peeks asks for
      // the next line next. The text's last, where it has no end, goes the
      // long way.
      if (ends_.empty()) in_input_ = pending_.data();
      line_open_ = false;
      constexpr std::size_t run = 16;
      std::array<std::size_t, run> found{};
      const std::size_t count =
          vec::kernels().line_ends(bytes_of(pending_.data()), pending_.size(), run, found.data());
      const auto offset = static_cast<std::size_t>(pending_.data() - in_input_);
      for (std::size_t j = 0; j < count; ++j) ends_.push_back(offset + found[j]);
      if (count > 0) {
        pending_.remove_prefix(found[count - 1]);
        bytes_read_ += found[count - 1];
        lines_read_ += count;
        continue;
      }
    }
    // The input's next text replaces the one the held lines stand in
    // (with none held, those to come may stand in the next).
    if (pending_.empty() && !ends_.empty()) keep_held();
    std::string_view piece;
    bool open = false;
    if (!take(piece, open)) return false;
    if (!open && !copied_) {
      // A whole line of the text in hand is held where it stands, right
      // after those held before it.
      if (ends_.empty()) in_input_ = piece.data();
      ends_.push_back(static_cast<std::size_t>(piece.data() + piece.size() - in_input_));
      continue;
    }
    keep_held();
    const std::size_t start = lines_.size();
    lines_.append(piece);
    while (open && lines_.size() - start <= line_window && take(piece, open)) lines_.append(piece);
    held_open_ = open && lines_.size() - start > line_window;
    ends_.push_back(lines_.size());
    if (held_open_) return false;
  }
  return true;
}

}  // namespace ksmend
