#include "run/chunks.h"

#include <algorithm>
#include <cstring>

#include "classify/line_policy.h"
#include "common/byte_scan.h"
#include "common/char_class.h"
#include "common/mbox.h"
#include "decode/decode.h"
#include "vector/byte_tests.h"

namespace ksmend {

namespace {

// The reads of an outsize stretch.
constexpr std::size_t block_size = std::size_t{1} << 20;
// Read past a chunk's first `chunk_size` bytes to find its cut: what is
// read past the cut is copied into the next chunk's buffer, so little.
constexpr std::size_t read_past_chunk = std::size_t{16} << 10;
}  // namespace

ChunkReader::ChunkReader(ByteSource& input, ChunkLimits limits)
    : input_(input),
      chunk_size_(std::max<std::size_t>(limits.chunk_size, 1)),
      largest_(limits.largest),
      cut_(limits.cut) {}

bool ChunkReader::fill(std::size_t want) {
  if (ended_) return false;
  // Room for the block: what was handed out goes first, while what is
  // left of it is only the start of a line or a chunk.
  drop_handed_out();
  const std::size_t old = buffer_.size();
  buffer_.grow_to(old + want);
  const std::size_t got = input_.read(buffer_.data() + old, want);
  buffer_.shrink_to(old + got);
  if (got == 0) ended_ = true;
  return got > 0;
}

char ChunkReader::before(std::size_t at, std::size_t back) const {
  return at >= back ? buffer_[at - back] : history_[history_.size() - (back - at)];
}

namespace {


// Whether the line (without its '\n') could be a Base64 line to the line
// modes, whatever its length: it starts with no blank and holds nothing
// but the alphabet.
bool all_base64_bytes(std::string_view bytes) {
  return std::ranges::all_of(bytes, [](char c) { return vec::is_base64_line_byte(static_cast<Byte>(c)); });
}

bool is_base64_shaped(std::string_view line) {
  if (line.empty() || line[0] == ' ' || line[0] == '\t') return false;
  return all_base64_bytes(line);
}

// Whether a line shaped like Base64 (with its line end) ends the output's
// line even if it is read as Base64: its bytes decode, as the line modes
// decode them, to a line end last, and the UTF-8 output then holds
// nothing. Read as anything else, it is written with its own line end. A
// Base64 body is cut so, where none of its lines would do. (Mail's lines
// of Base64 are short; a long one is left uncut.)
bool decodes_to_line_end(std::string_view line) {
  constexpr std::size_t longest_judged = 1024;
  if (line.size() > longest_judged) return false;
  ByteSink decoded;
  decode_base64_line(line, decoded);
  return decoded.view().ends_with('\n');
}

}  // namespace

ChunkReader::Answer ChunkReader::may_start_at(std::size_t at) {
  const std::size_t n = buffer_.size();
  if (at == n) return ended_ ? Answer::no : Answer::unread;
  if (at_input_start_ && at == 0) return Answer::no;  // the first line of the input
  if (cut_.messages) {
    // An input that does not start as an mbox is no mbox: it is cut
    // nowhere, so that every message of it is read as one thread reads it.
    if (!starts_as_mbox_) {
      // Asked first for a place past the first line, which is whole.
      const std::string_view text = buffer_.view();
      starts_as_mbox_ = at_input_start_ && is_message_start(text.substr(0, text.find('\n') + 1));
      if (!*starts_as_mbox_) return Answer::no;
    }
    if (!*starts_as_mbox_) return Answer::no;
    const std::size_t seen = std::min(n - at, longest_separator + 1);
    const void* nl = std::memchr(buffer_.data() + at, '\n', seen);
    if (nl == nullptr && !ended_) return seen > longest_separator ? Answer::no : Answer::unread;
    const std::size_t length =
        nl == nullptr ? seen : static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data()) + 1 - at;
    return is_message_start(buffer_.view().substr(at, length)) ? Answer::yes : Answer::no;
  }
  if (!cut_.before_text) return Answer::yes;
  // The line up to its end, or as much of its start as tells.
  const std::size_t seen = std::min(n - at, line_start_judged_alone);
  const void* nl = std::memchr(buffer_.data() + at, '\n', seen);
  const std::size_t length = nl == nullptr ? seen : static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data()) + 1 - at;
  if (nl == nullptr && length < line_start_judged_alone && !ended_) return Answer::unread;
  return judged_alone_in_line_mode(buffer_.view().substr(at, length)) ? Answer::yes : Answer::no;
}

bool ChunkReader::may_end_with(std::string_view line) const {
  if (cut_.messages) return line == "\n" || line == "\r\n";
  if (line.ends_with("=\n")) return false;
  return !cut_.after_text || is_blank_line(line) || !is_base64_shaped(line.substr(0, line.size() - 1)) ||
         decodes_to_line_end(line);
}

bool ChunkReader::may_end_at(std::size_t line_end) {
  if (line_end == judged_end_) return judged_may_end_;
  bool may_end = false;
  if (cut_.messages) {
    // The line is "\n" or "\r\n" at a line start (or at the input's start).
    const std::size_t at = line_end + 1;
    if ((at_input_start_ && line_end == 0) || before(at, 2) == '\n')
      may_end = true;
    else if (before(at, 2) == '\r')
      may_end = (at_input_start_ && line_end == 1) || before(at, 3) == '\n';
  } else if (!cut_.after_text) {
    may_end = before(line_end, 1) != '=';
  } else {
    // The line starts after position_, which starts a line.
    const void* nl = memrchr(buffer_.data() + position_, '\n', line_end - position_);
    const std::size_t start =
        nl == nullptr ? position_ : static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data()) + 1;
    may_end = may_end_with(buffer_.view().substr(start, line_end + 1 - start));
  }
  judged_end_ = line_end;
  judged_may_end_ = may_end;
  return may_end;
}

std::size_t ChunkReader::find_cut() {
  for (;;) {
    // The next place a line starts, at or after searched_.
    const std::size_t from = searched_ == 0 ? 0 : searched_ - 1;
    if (from >= buffer_.size()) return std::string::npos;
    const void* nl = std::memchr(buffer_.data() + from, '\n', buffer_.size() - from);
    if (nl == nullptr) {
      searched_ = buffer_.size();
      return std::string::npos;
    }
    const auto line_end = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data());
    const std::size_t at = line_end + 1;
    searched_ = at;
    const Answer starts = may_start_at(at);
    if (starts == Answer::unread) return std::string::npos;
    if (starts == Answer::yes && may_end_at(line_end)) return at;
    ++searched_;
  }
}

void ChunkReader::forget_front(std::size_t cut) {
  // Ascending, each byte is read before it is overwritten.
  for (std::size_t k = 0; k < history_.size(); ++k) history_[k] = before(cut, history_.size() - k);
  position_ -= cut;
  searched_ -= std::min(searched_, cut);
  newline_scanned_ -= std::min(newline_scanned_, cut);
  const auto shifted = [cut](std::size_t at) {
    return at != std::string::npos && at >= cut ? at - cut : std::string::npos;
  };
  last_newline_ = shifted(last_newline_);
  judged_end_ = shifted(judged_end_);
  at_input_start_ = false;
}

void ChunkReader::drop_handed_out() {
  if (position_ < block_size) return;
  const std::size_t cut = position_;
  forget_front(cut);
  buffer_.erase_front(cut);
}

void ChunkReader::hand_out_to(std::size_t cut, ByteBuffer& chunk) {
  if (position_ > 0) {
    const std::size_t handed = position_;
    forget_front(handed);
    buffer_.erase_front(handed);
    cut -= handed;
  }
  position_ = cut;
  forget_front(cut);
  // The buffer becomes the chunk, and the chunk's old buffer takes what
  // was read past the cut.
  chunk.assign(buffer_.view().substr(cut));
  buffer_.shrink_to(cut);
  buffer_.swap(chunk);
}

std::size_t ChunkReader::read_size() const {
  const std::size_t held = buffer_.size() - position_;
  if (held < chunk_size_) return chunk_size_ - held + read_past_chunk;
  return std::clamp(held - chunk_size_, read_past_chunk, block_size);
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

ChunkReader::Kind ChunkReader::next(ByteBuffer& chunk) {
  chunk.clear();
  streaming_ = false;
  searched_ = std::max(searched_, position_ + chunk_size_);
  for (;;) {
    // A cut can only be judged once the bytes after it are read.
    const std::size_t cut = find_cut();
    if (cut != std::string::npos) {
      hand_out_to(cut, chunk);
      searched_ = 0;
      return Kind::chunk;
    }
    if (buffer_.size() - position_ > largest_) {
      // Outsize: whole lines so far (none, if the first is longer), the
      // rest line by line.
      const std::size_t last = last_newline();
      const std::size_t end = last == std::string::npos ? position_ : last + 1;
      streamed_may_end_ = last != std::string::npos && may_end_at(last);
      chunk.assign(buffer_.view().substr(position_, end - position_));
      position_ = end;
      streaming_ = true;
      searched_ = 0;
      return Kind::outsize;
    }
    if (!fill(read_size())) break;
  }
  searched_ = 0;
  if (position_ == buffer_.size()) return Kind::end;
  chunk.assign(buffer_.view().substr(position_));
  position_ = buffer_.size();
  return Kind::chunk;
}

bool ChunkReader::stream_line(std::string_view& line) { return stream(line, nullptr); }

bool ChunkReader::stream_text(std::string_view& text, bool& open) {
  open = false;
  return stream(text, &open);
}

bool ChunkReader::stream(std::string_view& line, bool* open) {
  if (!streaming_) return false;
  // Each block is searched once, however long the line: fill() may move
  // the bytes, so the search goes on at the same distance from position_.
  std::size_t end = buffer_.view().find('\n', position_);
  while (end == std::string::npos) {
    const std::size_t searched = buffer_.size() - position_;
    if (open != nullptr && searched > 0 && searched >= largest_) {
      // A line this long is handed out as it comes.
      line = buffer_.view().substr(position_);
      if (!line_open_) {
        open_blank_ = true;
        open_shaped_ = line[0] != ' ' && line[0] != '\t';
      }
      open_blank_ = open_blank_ && is_blank_line(line);
      open_shaped_ = open_shaped_ && all_base64_bytes(line);
      open_last_ = line.back();
      line_open_ = true;
      position_ = buffer_.size();
      *open = true;
      return true;
    }
    if (!fill(block_size)) break;
    end = buffer_.view().find('\n', position_ + searched);
  }
  const bool rest_of_line = line_open_;
  if (!rest_of_line &&
      (position_ == buffer_.size() || (streamed_may_end_ && may_start_at(position_) == Answer::yes))) {
    streaming_ = false;
    return false;
  }
  const std::size_t stop = end == std::string::npos ? buffer_.size() : end + 1;
  line = buffer_.view().substr(position_, stop - position_);
  line_open_ = false;
  streamed_may_end_ = rest_of_line ? may_end_with_rest(line) : may_end_with(line);
  position_ = stop;
  if (rest_of_line && line.empty()) {
    streaming_ = false;  // the input ended the line
    return false;
  }
  return true;
}

bool ChunkReader::may_end_with_rest(std::string_view rest) const {
  // may_end_with for the whole line, from what was seen of its pieces.
  if (cut_.messages) return false;
  if (rest.ends_with("=\n") || (rest == "\n" && open_last_ == '=')) return false;
  const std::string_view letters = rest.substr(0, rest.empty() ? 0 : rest.size() - 1);
  const bool shaped = open_shaped_ && all_base64_bytes(letters);
  return !cut_.after_text || (open_blank_ && is_blank_line(rest)) || !shaped;
}

}  // namespace ksmend
