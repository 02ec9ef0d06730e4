#ifndef KSMEND_RUN_LINE_ENDS_H
#define KSMEND_RUN_LINE_ENDS_H

#include <cstddef>
#include <string>
#include <string_view>

#include "common/byte_sink.h"
#include "run/chunks.h"

namespace ksmend {

// The input of a folder whose line ends are CR alone, as the mail
// programs of Mac OS 9 wrote them: judged from its first block (CRs and
// no LF), and then read with each CR as LF, so that it is read line by
// line (a CR LF that comes later stays as it is). Any other input passes
// as it is, read straight into the reader's buffer.
class CrLineEnds final : public ByteSource {
 public:
  explicit CrLineEnds(ByteSource& input) : input_(input) {}
  std::size_t read(char* into, std::size_t n) override;
  [[nodiscard]] int error() const override { return input_.error(); }
  // Whether its line ends are CR alone: the first block is read to say.
  [[nodiscard]] bool cr_alone() {
    if (!judged_) judge();
    return cr_alone_;
  }

 private:
  // Reads the first block, and judges the line ends by it.
  void judge();
  // The next block into block_, its CRs made LF; false at the end.
  bool refill();

  ByteSource& input_;
  bool judged_ = false;
  bool cr_alone_ = false;
  bool ended_ = false;
  std::string block_;  // read, not handed out yet from at_
  std::size_t at_ = 0;
  bool carried_cr_ = false;  // a block ended in a CR: what follows says what it is
};

// The far end for the line modes' output of such a folder: each LF that
// is not part of a CR LF is written as the CR it was.
class CrOutput final : public ByteDrain {
 public:
  explicit CrOutput(ByteDrain& out) : out_(out) {}
  bool drain(std::string_view bytes) override;

 private:
  ByteDrain& out_;
  std::string block_;
  char last_ = 0;
};

}  // namespace ksmend

#endif
