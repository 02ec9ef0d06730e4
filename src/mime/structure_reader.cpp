#include "mime/structure_reader.h"

#include <algorithm>
#include <cstring>

#include "common/mbox.h"
#include "common/char_class.h"
#include "line_loop/line_pieces.h"

namespace ksmend {

void StructureEvents::body_lines(std::string_view lines) {
  MemoryLines each(lines);
  for (std::string_view line; each.next_line(line);) body_line(line);
}

namespace {

// With these encodings the bytes of a nested message stand as they are, so its header can be read
// straight from the input; any other encoding makes it a leaf.
bool is_unencoded(TransferEncoding e) {
  return e == TransferEncoding::none || e == TransferEncoding::seven_bit ||
         e == TransferEncoding::eight_bit || e == TransferEncoding::binary;
}

}  // namespace

bool StructureReader::step(StructureEvents& events) {
  if (state_ == State::body && body_lines(events)) return true;
  std::string_view text;
  bool open = false;
  if (!lines_.next_piece(text, open)) {
    close_open(events, false);
    return false;
  }
  if (open)
    long_line(text, events);
  else
    line(text, events);
  return true;
}

bool StructureReader::body_lines(StructureEvents& events) {
  // A body line is reported as it is unless it ends the body: such lines
  // go by at the cost of finding their ends.
  const std::string_view text = lines_.lines_in_hand();
  if (text.empty()) return false;
  std::size_t end = 0;
  std::size_t count = 0;
  bool after_empty = after_empty_;
  const bool one_by_one = events.takes_body_line_by_line();
  const std::size_t held = lines_.held_lines_in_hand();  // their ends are known
  for (;;) {
    std::size_t stop = end;
    if (count < held) {
      stop += lines_.held(count).size();
    } else {
      const void* nl = std::memchr(text.data() + end, '\n', text.size() - end);
      if (nl == nullptr) break;  // the input's last line, or none
      stop = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    }
    const std::string_view line = text.substr(end, stop - end);
    if (ends_body(line, after_empty)) break;
    if (one_by_one) events.body_line(line);
    after_empty = is_empty_line(line);
    end = stop;
    ++count;
  }
  if (count == 0) return false;
  lines_.take_lines(end, count);
  after_empty_ = after_empty;
  if (!one_by_one) events.body_lines(text.substr(0, end));
  return true;
}

void StructureReader::long_line(std::string_view first, StructureEvents& events) {
  // A line is read whole as far as it may still be one that says where
  // the text stands: a header line, as long as a header block may be; a
  // boundary or a "From " line, which only a short line that starts as one
  // can be. Blanks after a boundary are padding, but not megabytes of
  // them. Past that it is text, and goes on in pieces.
  constexpr std::size_t padding = std::size_t{64} << 10;
  const bool in_header = state_ == State::start || state_ == State::header;
  const std::size_t deciding = std::max({longest_separator, longest_boundary_ + 4 + padding,
                                         in_header ? HeaderBlock::longest : 0});
  bool open = true;
  std::string_view piece = first;
  gathered_.assign(first);
  const auto may_decide = [&](std::string_view start) {
    return in_header || start.size() < 5 || start.starts_with("--") ||
           (after_empty_ && start.starts_with("From "));
  };
  while (open && may_decide(gathered_) && gathered_.size() <= deciding && lines_.next_piece(piece, open))
    gathered_.append(piece);
  if (!open) {
    line(gathered_, events);
    return;
  }
  if (in_header) {
    // No header block holds it: the block ends, cut, and the line is the
    // body's first, as a field too long would be.
    if (state_ == State::start) start_header(true);
    events.header(header_, HeaderRole::cut);
    state_ = State::body;
  }
  after_empty_ = false;
  events.body_piece(gathered_, false);
  // The piece stays valid only until the next is read.
  if (gathered_.capacity() > (std::size_t{1} << 20)) std::string().swap(gathered_);
  while (open) {
    if (!lines_.next_piece(piece, open)) {
      // The input ended inside the line.
      events.body_piece({}, true);
      return;
    }
    events.body_piece(piece, !open);
  }
}

void StructureReader::line(std::string_view line, StructureEvents& events) {
  const bool new_message = after_empty_ && starts_message(line);
  after_empty_ = is_empty_line(line);
  if (new_message) {
    close_open(events, false);
    events.message_start(line);
    start_header(true);
    return;
  }
  if (state_ == State::start) {
    // An input without a "From " line is one message.
    start_header(true);
  } else if (const auto b = boundary_of(line)) {
    // A boundary ends even a header block that has not ended.
    close_open(events, true);
    close_boundaries(b->level + 1);
    events.structure_line(line);
    if (b->close) {
      close_boundaries(b->level);
      state_ = State::epilogue;
    } else {
      start_header(false);
    }
    return;
  }
  switch (state_) {
    case State::start:
    case State::header:
      header_line(line, events);
      break;
    case State::body:
      events.body_line(line);
      break;
    case State::preamble:
    case State::epilogue:
      events.structure_line(line);
      break;
  }
}

void StructureReader::start_header(bool message) {
  state_ = State::header;
  header_.clear(message);
}

void StructureReader::header_line(std::string_view line, StructureEvents& events) {
  if (is_empty_line(line)) {
    end_header(line, events);
    return;
  }
  if (header_.add_line(line) == HeaderBlock::Added::line) return;
  // No field and no blank line: the block ends without one, or is too
  // long to hold. Both are copied as they are, and so is the body.
  events.header(header_, HeaderRole::cut);
  // The refused line becomes the first of the body, so body_end will follow for this part.
  state_ = State::body;
  events.body_line(line);
}

void StructureReader::end_header(std::string_view blank_line, StructureEvents& events) {
  header_.end(blank_line);
  const ContentType& ct = header_.content_type();
  if (ct.type == "multipart" && !ct.parameter("boundary").empty()) {
    if (boundaries_.size() < deepest_nesting) {
      events.header(header_, HeaderRole::multipart);
      open_boundary(ct.parameter("boundary"));
      state_ = State::preamble;
      return;
    }
    // Deeper than mail nests: copied as it is, its parts with it.
    ++too_deep_;
    events.nested_too_deep();
  }
  if (ct.type == "message" && ct.subtype == "rfc822" && is_unencoded(header_.transfer_encoding())) {
    events.header(header_, HeaderRole::message);
    start_header(true);
    return;
  }
  state_ = State::body;
  events.header(header_, HeaderRole::leaf);
}

void StructureReader::close_open(StructureEvents& events, bool at_boundary) {
  if (state_ == State::header && !header_.text().empty()) events.header(header_, HeaderRole::cut);
  if (state_ == State::body) events.body_end(at_boundary);
  if (!at_boundary) {
    if (!boundaries_.empty()) events.multiparts_cut(boundaries_.size());
    cut_multiparts_ += boundaries_.size();
    close_boundaries(0);
    state_ = State::start;
  } else {
    state_ = State::preamble;  // until the boundary says what follows
  }
}

std::optional<StructureReader::Boundary> StructureReader::boundary_of(std::string_view line) const {
  if (boundaries_.empty() || !line.starts_with("--")) return std::nullopt;
  std::string_view text = line.substr(2);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '\t'))
    text.remove_suffix(1);
  // Looked up by its text, so that a line costs the same however deep the
  // nesting; where a text is both, the innermost level decides.
  std::optional<Boundary> found;
  if (const auto open = innermost_.find(text); open != innermost_.end())
    found = Boundary{open->second, false};
  if (text.ends_with("--")) {
    const auto close = innermost_.find(text.substr(0, text.size() - 2));
    if (close != innermost_.end() && (!found || close->second > found->level))
      found = Boundary{close->second, true};
  }
  return found;
}

void StructureReader::open_boundary(std::string_view text) {
  const auto [it, added] = innermost_.try_emplace(std::string(text), boundaries_.size());
  boundaries_.push_back({std::string(text), added ? no_level : it->second});
  it->second = boundaries_.size() - 1;
  longest_boundary_ = std::max(longest_boundary_, text.size());
}

void StructureReader::close_boundaries(std::size_t levels) {
  while (boundaries_.size() > levels) {
    OpenBoundary& b = boundaries_.back();
    if (b.shadowed == no_level)
      innermost_.erase(b.text);
    else
      innermost_.find(b.text)->second = b.shadowed;
    boundaries_.pop_back();
  }
  if (boundaries_.empty()) longest_boundary_ = 0;
}

bool StructureReader::starts_message(std::string_view line) const {
  // A separator is looked at as the body before it ends, when the part
  // after it is planned, and when it is read: its answer is kept, and
  // other lines asked about between (all but "From " lines are none) do
  // not put it out.
  if (!line.starts_with("From ")) return false;
  if (line != last_separator_) {
    last_separator_.assign(line.substr(0, std::min(line.size(), longest_separator + 1)));
    last_answer_ = is_message_start(line);
  }
  return last_answer_;
}

std::span<const std::string_view> StructureReader::peek_body(std::size_t max_non_blank,
                                                             std::size_t max_lines,
                                                             std::size_t max_bytes, bool* whole) {
  std::size_t count = 0;
  std::size_t non_blank = 0;
  std::size_t bytes = 0;
  bool after_empty = after_empty_;
  bool ended = false;
  bool window = false;  // the last line is too long to hold: its window
  while (count < max_lines && non_blank < max_non_blank && bytes < max_bytes) {
    if (!lines_.peek(count)) {
      window = lines_.stopped_at_long_line();
      ended = !window;
      break;
    }
    const std::string_view line = lines_.held(count);
    if (ends_body(line, after_empty)) {
      ended = true;
      break;
    }
    after_empty = is_empty_line(line);
    non_blank += static_cast<std::size_t>(!is_blank_line(line));
    bytes += line.size();
    ++count;
  }
  if (whole != nullptr) *whole = ended;
  peeked_.clear();
  // A line longer than the window is judged by it, here as when it is
  // read.
  for (std::size_t k = 0; k < count + static_cast<std::size_t>(window); ++k)
    peeked_.push_back(lines_.held(k).substr(0, line_window));
  return peeked_;
}

}  // namespace ksmend
