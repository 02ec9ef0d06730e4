#include "run/line_ends.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace ksmend {

namespace {

constexpr std::size_t block_size = std::size_t{64} << 10;

}  // namespace

void CrLineEnds::judge() {
  judged_ = true;
  // Read until a line end shows which it is (a pipe may bring a few bytes
  // at a time), or a block holds none. Read into room not cleared first:
  // a tree of small messages clears no block a file.
  const auto room = std::make_unique_for_overwrite<char[]>(block_size);
  std::size_t got = 0;
  std::size_t scanned = 0;
  for (bool shown = false; !shown && got < block_size;) {
    const std::size_t n = input_.read(room.get() + got, block_size - got);
    if (n == 0) {
      ended_ = true;
      break;
    }
    got += n;
    // A line end shows which it is; a CR last needs the byte after it.
    for (; scanned < got && !shown; ++scanned)
      shown = room[scanned] == '\n' || (room[scanned] == '\r' && scanned + 1 < got);
    if (!shown && scanned > 0 && room[scanned - 1] == '\r') --scanned;
  }
  block_.assign(room.get(), got);
  const bool cr = block_.find('\r') != std::string::npos;
  cr_alone_ = cr && block_.find('\n') == std::string::npos;
  if (!cr_alone_) return;
  // The first block is made LF as every later one is.
  const std::string first = std::move(block_);
  block_.clear();
  if (!first.empty() && first.back() == '\r' && !ended_) {
    block_.assign(first, 0, first.size() - 1);
    carried_cr_ = true;
  } else {
    block_ = first;
  }
  std::replace(block_.begin(), block_.end(), '\r', '\n');
}

bool CrLineEnds::refill() {
  block_.clear();
  at_ = 0;
  if (carried_cr_) block_.push_back('\r');
  carried_cr_ = false;
  if (!ended_) {
    const std::size_t old = block_.size();
    block_.resize(old + block_size);
    const std::size_t n = input_.read(block_.data() + old, block_size);
    block_.resize(old + n);
    ended_ = n == 0;
  }
  if (block_.empty()) return false;
  for (char* p = block_.data(); (p = static_cast<char*>(std::memchr(
                                     p, '\r', static_cast<std::size_t>(block_.data() + block_.size() - p)))) != nullptr;
       ++p) {
    if (p + 1 == block_.data() + block_.size()) {
      // Whether a LF follows is for the next block to say.
      if (!ended_) {
        block_.pop_back();
        carried_cr_ = true;
        break;
      }
      *p = '\n';
      break;
    }
    if (p[1] != '\n') *p = '\n';
  }
  return !block_.empty() || carried_cr_;
}

std::size_t CrLineEnds::read(char* into, std::size_t n) {
  if (!judged_) judge();
  if (n == 0) return 0;
  if (at_ == block_.size()) {
    if (!cr_alone_) {
      // Past the first block, any other input is read as it is.
      if (!block_.empty()) {
        block_.clear();
        block_.shrink_to_fit();
        at_ = 0;
      }
      return ended_ ? 0 : input_.read(into, n);
    }
    while (at_ == block_.size())
      if (!refill()) return 0;
  }
  const std::size_t count = std::min(n, block_.size() - at_);
  std::memcpy(into, block_.data() + at_, count);
  at_ += count;
  return count;
}

bool CrOutput::drain(std::string_view bytes) {
  if (bytes.empty()) return true;
  block_.assign(bytes);
  char before = last_;
  for (char& c : block_) {
    const char was = c;
    if (c == '\n' && before != '\r') c = '\r';
    before = was;
  }
  last_ = bytes.back();
  return out_.drain(block_);
}

}  // namespace ksmend
