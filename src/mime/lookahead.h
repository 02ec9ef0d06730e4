#ifndef KSMEND_MIME_LOOKAHEAD_H
#define KSMEND_MIME_LOOKAHEAD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_source.h"

namespace ksmend {

// A line source that can look ahead: lines peeked at are kept (copied) and
// handed out again, in order, before the input goes on. Whoever reads
// through it sees every line once and in order, however far it was
// looked ahead.
class Lookahead final : public LineSource {
 public:
  explicit Lookahead(LineSource& input) : input_(input) {}

  // A whole line, however long (gathered from the input's pieces).
  bool next_line(std::string_view& line) override;
  // A whole line; or, for a line longer than the input holds at once, its
  // pieces as they come, `open` on all but the last.
  bool next_piece(std::string_view& piece, bool& open);

  // Makes the line `k` places ahead (0: the next one) available; false
  // when the input ends before it, or when a line before it or it is too
  // long to hold (stopped_at_long_line()). Views from held() stay valid
  // until the next call of next_line(), next_piece() or peek().
  bool peek(std::size_t k) { return ends_.size() - next_ > k || peek_more(k); }
  // The line `k` places ahead, once peek(k) said it is there.
  [[nodiscard]] std::string_view held(std::size_t k) const {
    const std::size_t index = next_ + k;
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return {held_base() + begin, ends_[index] - begin};
  }
  // Whether peek() stopped at a line longer than the window a line is
  // judged by: only its start is held, the window at least, and held()
  // gives that.
  [[nodiscard]] bool stopped_at_long_line() const { return held_open_; }

  // The lines in hand that none has taken yet, one after the other (the
  // last may lack its end): those peeked at, while any are left, else
  // those the input has handed out, as they stand in its text; empty
  // where the input has a piece of a long line in hand. Valid until the
  // next call of any other member.
  [[nodiscard]] std::string_view lines_in_hand();
  // Takes the first `lines` whole lines of lines_in_hand(), `bytes` in
  // all.
  void take_lines(std::size_t bytes, std::size_t lines);
  // How many of the first lines of lines_in_hand() are held: held(k) is
  // each of them, its end already found.
  [[nodiscard]] std::size_t held_lines_in_hand() const {
    return held_in_hand_ ? ends_.size() - next_ - static_cast<std::size_t>(held_open_) : 0;
  }

  // Lines (a last one without its end among them) and bytes read from the
  // input so far.
  [[nodiscard]] std::uint64_t lines_read() const { return lines_read_; }
  [[nodiscard]] std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  // peek() past the lines held.
  bool peek_more(std::size_t k);
  // The next line not held, or a piece of it, from the input.
  bool take(std::string_view& piece, bool& open);
  // Asks the input for more when nothing of it is in hand; false at its
  // end.
  bool fill();
  // Hands out the next held line, if any, `open` where it is the start
  // of a long one; drops the held lines once all are handed out.
  bool next_held(std::string_view& line, bool& open);
  // Copies the held lines that stand in the input's text into lines_,
  // before that text is replaced.
  void keep_held();
  // Forgets the held lines, all handed out.
  void drop_held();
  [[nodiscard]] const char* held_base() const { return copied_ ? lines_.data() : in_input_; }

  LineSource& input_;
  std::string_view pending_;        // lines the input handed out, not taken yet
  bool pending_open_ = false;       // pending_ is a piece of a long line
  std::string gathered_;            // a long line, whole
  // The lines read ahead, one after the other: where they stand in the
  // input's text (right before pending_) while it is in hand, else
  // copied into lines_.
  const char* in_input_ = nullptr;
  bool copied_ = false;
  std::string lines_;
  std::vector<std::size_t> ends_;   // where each ends, from the first
  std::size_t next_ = 0;            // the next held line to hand out
  bool held_in_hand_ = false;       // lines_in_hand() gave held lines
  bool held_open_ = false;          // the last held line is only the start of one
  bool ended_ = false;
  bool line_open_ = false;  // the input handed out a piece of a line, not its end
  std::uint64_t lines_read_ = 0;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace ksmend

#endif
