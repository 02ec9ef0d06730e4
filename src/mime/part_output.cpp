#include "mime/part_output.h"

#include <algorithm>
#include <cstring>

#include "charset/charset_names.h"
#include "common/ascii_case.h"
#include "common/byte_scan.h"
#include "common/mbox.h"

namespace ksmend {

namespace {

constexpr std::size_t sink_block = std::size_t{64} << 10;
// The most a framing line end takes ("\r\n"): held back while streaming.
constexpr std::size_t longest_tail = 2;

// A line's length without its line end.
std::size_t text_length(std::string_view line) {
  if (line.ends_with("\r\n")) return line.size() - 2;
  if (line.ends_with('\n')) return line.size() - 1;
  return line.size();
}

// Calls `each(line, index)` for every line of `text`.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
  for (std::uint64_t index = 0; !text.empty(); ++index) {
    const void* nl = std::memchr(text.data(), '\n', text.size());
    const std::size_t length =
        nl == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
    each(text.substr(0, length), index);
    text.remove_prefix(length);
  }
}

// Whether every line of `text`, its line end counted, is at most `most`
// bytes: one look a `most` bytes, not one a line.
bool lines_at_most(std::string_view text, std::size_t most) {
  const char* s = text.data();
  for (std::size_t left = text.size(); left > most;) {
    const void* nl = memrchr(s, '\n', most);
    if (nl == nullptr) return false;
    const auto step = static_cast<std::size_t>(static_cast<const char*>(nl) - s) + 1;
    s += step;
    left -= step;
  }
  return true;
}

}  // namespace

PartOutput::PartOutput(HeaderWriter& headers) : headers_(headers), sink_(*this, sink_block) {}

void PartOutput::start(Start what, ByteSink& head, ByteSink& body) {
  part_ = std::move(what);
  part_.changes.charset = part_.charset;
  head_ = &head;
  body_ = &body;
  held_.clear();
  streaming_ = false;
  last_bytes_.clear();
  changed_.clear();
  next_mark_ = 0;
  came_long_.clear();
  qp_ = QpBodyEncoder(part_.block->line_end());
}

void PartOutput::mark_long(std::uint64_t line) {
  if (!streaming_) came_long_.push_back(line);
}

void PartOutput::mark_changed(std::uint64_t line) {
  // Text written as it comes is Quoted-Printable, which quotes nothing.
  if (part_.mbox && !streaming_) changed_.push_back(line);
}

bool PartOutput::drain(std::string_view bytes) {
  if (!streaming_) {
    held_.append(bytes);
    if (held_.size() <= window) return true;
    // Too large to hold: written as it comes, in the one form that carries
    // any text, the framing bytes held back until the end says whose.
    streaming_ = true;
    write_header(true, false);
    count(false);
    const std::string_view all = held_.view();
    const std::size_t keep = std::min(all.size(), longest_tail);
    encode(all.substr(0, all.size() - keep));
    last_bytes_.assign(all.substr(all.size() - keep));
    held_.clear();
    return true;
  }
  last_bytes_.append(bytes);
  const std::size_t keep = std::min(last_bytes_.size(), longest_tail);
  encode(std::string_view(last_bytes_).substr(0, last_bytes_.size() - keep));
  last_bytes_.erase(0, last_bytes_.size() - keep);
  return true;
}

void PartOutput::encode(std::string_view bytes) {
  if (bytes.empty()) return;
  metaed_.clear();
  meta_.write(bytes, metaed_);
  qp_.add(metaed_.view(), *body_);
}

void PartOutput::write_header(bool quoted_printable, bool keep_label) {
  HeaderChanges changes = part_.changes;
  if (keep_label) {
    changes.charset = {};
    // ASCII needs no transfer encoding said for it, unless one is said.
    if (part_.block->transfer_encoding() == TransferEncoding::none) changes.transfer = {};
  }
  if (quoted_printable) changes.transfer = "quoted-printable";
  headers_.write(*part_.block, changes, *head_);
  head_->append(part_.block->blank_line());
  meta_.start(part_.rewrite_meta && !changes.charset.empty() ? std::string_view(part_.charset)
                                                               : std::string_view());
}

void PartOutput::count(bool kept_label) {
  if (part_.counts == nullptr) return;
  // The label the bytes now have: the new one, or the one kept.
  const std::string& label = kept_label || part_.charset.empty() ? part_.declared : part_.charset;
  const bool converted = !same_name(label, part_.declared);
  const auto named = [](const std::string& l) {
    return l.empty() ? std::string_view("(none)") : std::string_view(l);
  };
  ++part_.counts->text;
  part_.counts->converted += static_cast<std::uint64_t>(converted);
  part_.counts->as_they_are += static_cast<std::uint64_t>(!converted && !part_.changed);
  counted_label_.assign(named(part_.declared)).append(" -> ").append(named(label));
  part_.counts->charset(counted_label_);
}

bool PartOutput::is_quoted(std::string_view line, std::uint64_t index) {
  while (next_mark_ < changed_.size() && changed_[next_mark_] < index) ++next_mark_;
  if (!part_.mbox || !needs_from_quote(line)) return false;
  return part_.every_line_decoded ||
         (next_mark_ < changed_.size() && changed_[next_mark_] == index);
}

void PartOutput::write_held_8bit(std::string_view payload, std::string_view added_end,
                                 std::string_view tail) {
  rewind_marks();
  // Only a line that begins "From " (after quote marks) is quoted.
  if (!part_.mbox || payload.find("From ") == std::string_view::npos) {
    meta_.write(payload, *body_);
  } else {
    for_each_line(payload, [&](std::string_view line, std::uint64_t index) {
      if (is_quoted(line, index)) meta_.write(">", *body_);
      meta_.write(line, *body_);
    });
  }
  meta_.finish(*body_);
  body_->append(added_end);
  body_->append(tail);
}

void PartOutput::finish(BodyEnd end, std::size_t tail) {
  // A body that fits in the sink's block, as most do, is read where it
  // stands there: it is not copied out to be held.
  const bool in_sink = !streaming_ && held_.view().empty();
  if (!in_sink) sink_.flush();
  if (streaming_) {
    const std::string_view rest = last_bytes_;
    const std::size_t framing = std::min(tail, rest.size());
    encode(rest.substr(0, rest.size() - framing));
    metaed_.clear();
    meta_.finish(metaed_);
    qp_.add(metaed_.view(), *body_);
    qp_.finish(end == BodyEnd::framing, *body_);
    body_->append(rest.substr(rest.size() - framing));
    return;
  }
  const std::string_view all = in_sink ? sink_.view() : held_.view();
  tail = std::min(tail, all.size());
  const std::string_view payload = all.substr(0, all.size() - tail);
  const std::string_view tail_bytes = all.substr(all.size() - tail);
  const bool ascii = !has_high_byte(all.data(), all.size());
  // 8bit cannot carry a line longer than the limit. Text that ends inside
  // a line before the empty line that ends an mbox message gets a line
  // end, as mail stores give a message they store: 8-bit text cannot end
  // without one there, and Quoted-Printable, which could, is no text to
  // read.
  const bool ends_inside_line =
      end == BodyEnd::framing && !payload.empty() && payload.back() != '\n';
  // A line a byte short of the limit fits, quoted or not: lines are
  // looked at one by one only where one may be longer.
  bool fits = lines_at_most(all, longest_line);
  rewind_marks();
  if (!fits) {
    fits = true;
    std::size_t next_long = 0;
    for_each_line(all, [&](std::string_view line, std::uint64_t index) {
      while (next_long < came_long_.size() && came_long_[next_long] < index) ++next_long;
      const bool came_long = next_long < came_long_.size() && came_long_[next_long] == index;
      fits = fits && (text_length(line) + (is_quoted(line, index) ? 1 : 0) <= longest_line ||
                      came_long);
    });
  }
  // The label names what the bytes are: text first judged EUC-KR that
  // holds CP949's extra syllables further on is CP949.
  if (!ascii && part_.charset == "euc-kr" && !is_euc_kr(all)) {
    part_.charset = "cp949";
    part_.changes.charset = part_.charset;
  }
  // ASCII is what the old label says only where that charset spells ASCII
  // as ASCII: a label iconv(3) alone knows may be EBCDIC or UTF-16.
  const Charset::Kind old = part_.block->charset_kind();
  const bool keeps_label = ascii && old != Charset::other && old != Charset::unknown;
  write_header(!fits, keeps_label);
  count(keeps_label);
  if (fits) {
    write_held_8bit(payload, ends_inside_line ? part_.block->line_end() : std::string_view(),
                    tail_bytes);
  } else {
    encode(payload);
    metaed_.clear();
    meta_.finish(metaed_);
    qp_.add(metaed_.view(), *body_);
    qp_.finish(end == BodyEnd::framing, *body_);
    body_->append(tail_bytes);
  }
  held_.clear();
  sink_.clear();
}

}  // namespace ksmend
