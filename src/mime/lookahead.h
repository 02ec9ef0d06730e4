#ifndef KSMEND_MIME_LOOKAHEAD_H
#define KSMEND_MIME_LOOKAHEAD_H

#include <cstddef>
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

  bool next_line(std::string_view& line) override;

  // Makes the line `k` places ahead (0: the next one) available; false
  // when the input ends before it. Views from held() stay valid until the
  // next call of next_line() or peek().
  bool peek(std::size_t k);
  // The line `k` places ahead, once peek(k) said it is there.
  [[nodiscard]] std::string_view held(std::size_t k) const;

 private:
  LineSource& input_;
  std::string lines_;               // copies of the lines read ahead
  std::vector<std::size_t> ends_;   // where each ends in lines_
  std::size_t next_ = 0;            // the next held line to hand out
  bool ended_ = false;
};

}  // namespace ksmend

#endif
