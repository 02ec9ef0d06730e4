#include "line_loop/line_filter.h"

#include <algorithm>
#include <utility>

#include "classify/classify.h"
#include "classify/line_policy.h"
#include "common/ascii_case.h"
#include "decode/decode.h"
#include "vector/byte_tests.h"

namespace ksmend {

namespace {

// A header line that --mime would read the folder by, judged by its first
// bytes.
constexpr std::size_t longest_declaration = sizeof "content-transfer-encoding:" - 1;
bool declares_mime(std::string_view text) {
  const char c = text[0];
  if (c == 'M' || c == 'm') return starts_with_name(text, "mime-version:");
  if (c == 'C' || c == 'c') return starts_with_name(text, "content-transfer-encoding:");
  return false;
}

}  // namespace

void write_line(std::string_view text, ByteSink& out) { out.append(text); }

bool dispatch_line(LineType type, std::string_view text, ByteSink& out) {
  switch (type) {
    case LINE_PLAIN:
    case LINE_CONTROL:  // kept as it is: dropping it would lose a line
      write_line(text, out);
      break;
    case LINE_ISO2022KR:
      decode_iso2022kr_line(text, out);
      break;
    case LINE_QP:
      return decode_qp_line(text, /*underscore_as_space=*/false, out);
    case LINE_BASE64:
      decode_base64_line(text, out);
      break;
    case LINE_NOMSB:
      restore_nomsb_line(text, out);
      break;
    case LINE_HEADER_WORDS:
      decode_header_line(text, out);
      break;
  }
  return false;
}

LineFilter::LineFilter(const FilterOptions& options)
    : context_(LineContext::in_line_mode(options.mode, LINE_PLAIN)),
      output_(options.output != nullptr ? *options.output : ks_output_),
      nomsb_(options.nomsb != nullptr ? *options.nomsb : nomsb_text_rules()),
      pieces_(nomsb_) {
  words_by_charset_ = options.words_by_charset || !output_.writes_as_is(cp949_charset);
  converts_ = !output_.writes_as_is(no_charset);
}

void LineFilter::finish(ByteSink& out) {
  if (open_) close_open_line({}, out);
  flush_run(out);
  output_.finish_line(out);
}

void LineFilter::emit(std::string_view bytes, ByteSink& out) {
  if (!converts_) {
    output_.write(bytes, no_charset, out);
    return;
  }
  run_.append(bytes);
  if (run_.view().size() >= run_bytes) flush_run(out);
}

void LineFilter::flush_run(ByteSink& out) {
  if (run_.view().empty()) return;
  output_.write(run_.view(), no_charset, out);
  run_.clear();
}

// A prefix of a line without a sign ('=', a control, escape or shift
// byte) is written as it is by every decoder the line modes may choose for
// it but Base64, and a line with a byte outside the Base64 alphabet is no
// Base64. So, without -a or a forced decoder, where the output takes the
// bytes as they are, the line's bytes up to the last such byte before its
// first sign are written as they come; the rest, which starts with that
// byte, is judged and written as the whole line would be: it has the
// same signs at the same distances from the line end, and is no Base64.
void LineFilter::filter_open(std::string_view piece, ByteSink& out) {
  if (piece.empty()) return;
  if (long_) {
    write_long(piece, out);
    return;
  }
  hold_open(piece, out);
  // More of the line is to come: it is longer than the window.
  if (streamed_bytes_ + held_.size() >= line_window) start_long(out);
}

void LineFilter::hold_open(std::string_view piece, ByteSink& out) {
  if (!open_) {
    open_ = true;
    streamed_ = false;
    streamed_bytes_ = 0;
    streamed_text_ = false;
    may_stream_ = !continues_qp_ && !context_.mode.forced && !context_.mode.auto_nomsb && !words_by_charset_ &&
                  output_.writes_as_is(no_charset);
    last_cut_ = 0;
    held_.clear();
  }
  const std::size_t from = held_.size();
  held_.append(piece);
  if (!may_stream_) return;
  const Byte* const s = bytes_of(held_.view().data());
  const std::size_t sign = from + vec::kernels().find_scan_sign(s + from, piece.size());
  may_stream_ = sign == held_.size();
  for (std::size_t i = sign; i > from; --i) {
    if (!vec::is_base64_line_byte(s[i - 1])) {
      last_cut_ = i - 1;
      break;
    }
  }
  // The line's start must show whether it declares MIME structure first.
  if (last_cut_ == 0 || (!streamed_ && held_.size() < longest_declaration)) return;
  const std::string_view written = held_.view().substr(0, last_cut_);
  if (!streamed_) open_declares_ = declares_mime(held_.view());
  streamed_ = true;
  streamed_text_ = streamed_text_ || !is_blank_line(written);
  emit(written, out);
  streamed_bytes_ += written.size();
  held_.erase_front(last_cut_);
  last_cut_ = 0;
}

// A line past the window is judged by the window and then written as its
// pieces come: memory holds the window, not the line.
void LineFilter::start_long(ByteSink& out) {
  // The window is the line's first bytes, wherever the reader's pieces
  // fell; a start written already has no sign, and the rest is judged as
  // the window would be (see filter_open).
  const std::string_view window =
      held_.view().substr(0, line_window - std::min(streamed_bytes_, line_window));
  if (!streamed_) open_declares_ = declares_mime(window);
  long_ = true;
  long_blank_ = false;
  if (continues_qp_) {
    long_type_ = LINE_QP;
    ++stats_.joined_lines;
  } else {
    long_type_ = judge_line(window, context_, nomsb_);
    long_blank_ = long_type_ == LINE_PLAIN && !streamed_text_ && is_blank_line(window);
  }
  if (long_type_ == LINE_HEADER_WORDS) {
    flush_run(out);
    output_.finish_line(out);
  }
  pieces_.start(long_type_, words_by_charset_ ? &output_ : nullptr);
  write_long(held_.view(), out);
  held_.clear();
}

ByteSink& LineFilter::long_sink(ByteSink& out) {
  return converts_ && long_type_ != LINE_HEADER_WORDS ? run_ : out;
}

void LineFilter::write_long(std::string_view piece, ByteSink& out) {
  long_blank_ = long_blank_ && is_blank_line(piece);
  pieces_.write(piece, long_sink(out));
  if (run_.view().size() >= run_bytes) flush_run(out);
}

void LineFilter::close_long_line(std::string_view rest, ByteSink& out) {
  long_ = false;
  long_blank_ = long_blank_ && is_blank_line(rest);
  const bool soft_break = pieces_.finish(rest, long_sink(out));
  if (run_.view().size() >= run_bytes) flush_run(out);
  if (std::exchange(continues_qp_, soft_break)) return;  // counted as joined
  if (long_blank_) {
    ++stats_.blank_lines;
    return;
  }
  stats_.mime_declarations += static_cast<std::uint64_t>(open_declares_);
  ++stats_.lines_by_type[long_type_];
  context_.previous_type = long_type_;
}

void LineFilter::close_open_line(std::string_view rest, ByteSink& out) {
  open_ = false;
  held_.append(rest);
  if (!long_ && streamed_bytes_ + held_.size() > line_window) start_long(out);
  if (long_) {
    close_long_line(held_.view(), out);
    if (held_.capacity() > 2 * line_window) held_ = ByteBuffer();
    held_.clear();
    return;
  }
  const std::string_view line = held_.view();
  if (!streamed_) {
    filter_line(line, out);
  } else if (!streamed_text_ && is_blank_line(line)) {
    emit(line, out);
    ++stats_.blank_lines;
  } else {
    // The line is not blank, whatever its rest holds.
    const LineType type = judge_line(line, context_, nomsb_);
    stats_.mime_declarations += static_cast<std::uint64_t>(open_declares_);
    continues_qp_ = write_typed(type, line, out);
    ++stats_.lines_by_type[type];
    context_.previous_type = type;
  }
  // A line held whole may have been large: its memory goes with it.
  if (held_.capacity() > (std::size_t{1} << 20)) held_ = ByteBuffer();
  held_.clear();
}

bool LineFilter::decode(LineType type, std::string_view text, ByteSink& out) {
  if (type == LINE_NOMSB) {
    nomsb_.restore(text, out);
    return false;
  }
  return dispatch_line(type, text, out);
}

bool LineFilter::write_typed(LineType type, std::string_view text, ByteSink& out) {
  switch (type) {
    case LINE_PLAIN:
    case LINE_CONTROL:
      emit(text, out);
      return false;
    case LINE_HEADER_WORDS:
      flush_run(out);
      output_.finish_line(out);
      if (words_by_charset_)
        write_header_words(text, output_, out);
      else
        decode_header_line(text, out);
      return false;
    default:
      break;
  }
  if (!converts_) return decode(type, text, out);
  // Decoded lines wait in the run, to be converted a run at a time.
  const bool soft_break = decode(type, text, run_);
  if (run_.view().size() >= run_bytes) flush_run(out);
  return soft_break;
}

void LineFilter::filter_line(std::string_view text, ByteSink& out) {
  // A line past the window is judged by it, however it came: whole or
  // in pieces.
  if (text.size() > line_window && !open_) {
    filter_open(text.substr(0, line_window), out);
    close_open_line(text.substr(line_window), out);
    return;
  }
  if (continues_qp_) {
    ++stats_.joined_lines;
    continues_qp_ = write_typed(LINE_QP, text, out);
    return;
  }
  // The policy calls a blank line plain: only a plain line is asked
  // whether it is blank.
  const LineType type = judge_line(text, context_, nomsb_);
  if (type == LINE_PLAIN && is_blank_line(text)) {
    emit(text, out);
    ++stats_.blank_lines;
    return;
  }
  write_judged(type, text, out);
}

void LineFilter::write_judged(LineType type, std::string_view text, ByteSink& out) {
  stats_.mime_declarations += static_cast<std::uint64_t>(declares_mime(text));
  continues_qp_ = write_typed(type, text, out);
  ++stats_.lines_by_type[type];
  context_.previous_type = type;
}

std::size_t LineFilter::filter_text(std::string_view text, ByteSink& out) {
  // Masks pay where most lines are written as they are, in one piece: a
  // line that needs a decoder (or the detector, or a byte-by-byte look)
  // costs its decoding all the same, and the byte-by-byte scan stops at
  // its first sign where the masks cover every byte. So, in the modes
  // where lines are kept as they are (no forced decoder), a piece goes by
  // masks where two in three lines of the piece before were kept as they
  // are, else byte by byte; both ways write the same.
  constexpr std::size_t piece_size = std::size_t{16} << 10;
  const bool keeps_lines = !context_.mode.forced;
  std::size_t lines = 0;
  if (open_ && !text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
    close_open_line(text.substr(0, end), out);
    text.remove_prefix(end);
    ++lines;
  }
  while (!text.empty() && !out.failed()) {
    std::size_t end = text.size();
    if (end > piece_size) {
      end = text.find('\n', piece_size);
      end = end == std::string_view::npos ? text.size() : end + 1;
    }
    std::string_view piece = text.substr(0, end);
    if (piece.size() > line_window) {
      // Only its last line can be that long: it goes on its own.
      const std::size_t last = piece.rfind('\n', piece_size - 1);
      const std::size_t start = last == std::string_view::npos ? 0 : last + 1;
      if (start == 0) {
        filter_line(piece, out);
        ++lines;
        text.remove_prefix(end);
        continue;
      }
      piece = piece.substr(0, start);
      end = start;
    }
    std::size_t kept = 0;
    const std::size_t count = keeps_lines && by_masks_ ? filter_by_masks(piece, out, kept)
                                                       : filter_by_bytes(piece, out, kept);
    by_masks_ = 3 * kept >= 2 * count;
    lines += count;
    text.remove_prefix(end);
  }
  return lines;
}

std::size_t LineFilter::filter_by_bytes(std::string_view text, ByteSink& out, std::size_t& kept) {
  MemoryLines lines(text);
  std::string_view line;
  std::size_t count = 0;
  const std::uint64_t decided_before = decided_by_masks();
  while (!out.failed() && lines.next_line(line)) {
    filter_line(line, out);
    ++count;
  }
  kept += static_cast<std::size_t>(decided_by_masks() - decided_before);
  return count;
}

std::size_t LineFilter::filter_by_masks(std::string_view text, ByteSink& out, std::size_t& kept) {
  // The lines written as they are, from kept_from to the line in hand, go
  // out in one piece; the filter stops at the first line the output fails
  // to take.
  std::size_t kept_from = 0;
  std::size_t read_to = 0;
  const auto write_kept = [&](std::size_t to) {
    if (to > kept_from) emit(text.substr(kept_from, to - kept_from), out);
    kept_from = to;
  };
  const std::size_t lines = scan_lines(text, [&](std::string_view line, const LineSigns& signs) {
    const auto at = static_cast<std::size_t>(line.data() - text.data());
    read_to = at + line.size();
    std::optional<LineType> type;
    if (!continues_qp_ && !signs.sign) {
      if (signs.blank) {
        ++stats_.blank_lines;
      } else {
        type = judge_line_by_signs(signs, line, context_, nomsb_);
        if (type == LINE_PLAIN) {
          stats_.mime_declarations += static_cast<std::uint64_t>(declares_mime(line));
          ++stats_.lines_by_type[LINE_PLAIN];
          context_.previous_type = LINE_PLAIN;
        }
      }
      if (signs.blank || type == LINE_PLAIN) {
        ++kept;
        return true;
      }
      kept += static_cast<std::size_t>(type == LINE_NOMSB);
    }
    write_kept(at);
    kept_from = read_to;
    if (type)
      write_judged(*type, line, out);
    else
      filter_line(line, out);
    return !out.failed();
  });
  write_kept(read_to);
  return lines;
}

FilterStats filter_lines(LineSource& lines, const FilterOptions& options, ByteSink& out) {
  LineFilter filter(options);
  std::uint64_t lines_read = 0;
  std::uint64_t bytes_read = 0;
  std::string_view text;
  bool open = false;
  while (!out.failed() && lines.next_text(text, open)) {
    if (open)
      filter.filter_open(text, out);
    else
      lines_read += filter.filter_text(text, out);
    bytes_read += text.size();
  }
  lines_read += static_cast<std::uint64_t>(filter.line_open());
  filter.finish(out);
  FilterStats stats = filter.stats();
  stats.lines_read = lines_read;
  stats.bytes_read = bytes_read;
  return stats;
}

}  // namespace ksmend
