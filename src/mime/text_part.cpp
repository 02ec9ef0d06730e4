#include "mime/text_part.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "classify/classify.h"
#include "classify/line_policy.h"
#include "common/byte_scan.h"
#include "common/char_class.h"
#include "common/line_source.h"
#include "common/mbox.h"
#include "decode/decode.h"
#include "vector/kernels.h"

namespace ksmend {

namespace {

// The last line of a text of whole lines.
std::string_view last_line_of(std::string_view text) {
  if (text.size() < 2) return text;
  const std::size_t before = find_last(text.substr(0, text.size() - 1), '\n');
  return before == std::string_view::npos ? text : text.substr(before + 1);
}

}  // namespace

TextPart::TextPart(const FilterOptions& options, TextOutput& output, NomsbText& nomsb,
                   HeaderWriter& headers, FilterStats& stats)
    : options_(options), output_(output), nomsb_(nomsb), stats_(stats), part_(headers) {}

void TextPart::count(std::string_view line, LineType type) {
  if (is_blank_line(line))
    ++stats_.blank_lines;
  else
    ++stats_.lines_by_type[type];
}

void TextPart::start(PartPlan plan, const HeaderBlock& block, Place place) {
  plan_ = std::move(plan);
  charset_ = plan_.charset();
  after_soft_break_ = false;
  decoded_line_.clear();
  open_line_8bit_ = false;
  piece_ended_cr_ = false;
  line_end_ = block.line_end();
  lines_seen_ = 0;
  body_lines_ = 0;
  any_line_ = false;
  last_empty_ = false;
  last_line_end_ = {};
  held_blanks_.clear();
  forced_.reset();
  lines_ = plan_.body_context(/*decoded=*/false);
  decoded_lines_ = plan_.body_context(/*decoded=*/true);
  const bool decoded = plan_.encoding == TransferEncoding::quoted_printable ||
                       plan_.encoding == TransferEncoding::base64;
  lines_judged_ = decoded ? JudgedLines::every : which_lines_judged(lines_);
  decoded_lines_judged_ = which_lines_judged(decoded_lines_);
  judged_.index = 0;
  started_ = 0;
  if (decoded) {
    qp_ = std::move(plan_.decoded_start.qp);
    base64_ = plan_.decoded_start.base64;
  }
  converts_ = !output_.writes_as_is(charset_);
  if (plan_.action == PartPlan::Action::forced_lines) {
    // Its header says what it said: it is written before the lines.
    ++stats_.parts.forced;
    forced_.emplace(options_);
    out_ = place.body;
    return;
  }
  const bool shifted = plan_.charset_kind == Charset::iso2022kr;
  stats_.parts.quoted_printable += static_cast<std::uint64_t>(plan_.encoding == TransferEncoding::quoted_printable);
  stats_.parts.base64 += static_cast<std::uint64_t>(plan_.encoding == TransferEncoding::base64);
  stats_.parts.shifted += static_cast<std::uint64_t>(shifted);
  stats_.parts.restored += static_cast<std::uint64_t>(plan_.nomsb);
  if (notes_ != nullptr && plan_.charset_kind == Charset::unknown) ++notes_->unreadable;
  part_.start({.block = &block,
               .changes = {.charset = {},
                           .transfer = plan_.eight_bit ? "8bit" : "",
                           .add_mime_version = plan_.add_mime_version},
               .charset = plan_.new_charset,
               .rewrite_meta = plan_.rewrite_meta,
               .mbox = place.mbox,
               .every_line_decoded = decoded,
               .counts = &stats_.parts,
               .declared = block.has_content_type() ? std::string(block.content_type().parameter("charset"))
                                                   : std::string(),
               .changed = decoded || shifted || plan_.nomsb},
              *place.head, *place.body);
  out_ = &part_.sink();
}

void TextPart::note_line(std::string_view in, std::string_view written) {
  if (in.size() - line_end_of(in).size() > PartOutput::longest_line) part_.mark_long(body_lines_);
  if (needs_from_quote(written) && (written != in || output_.writes_otherwise(written, charset_)))
    part_.mark_changed(body_lines_);
  ++body_lines_;
}

void TextPart::line(std::string_view line) {
  // A line past the window is judged by it, however it came.
  if (line.size() > line_window && !in_long_) {
    piece(line.substr(0, line_window), false);
    piece(line.substr(line_window), true);
    return;
  }
  ByteSink& out = *out_;
  note_last_line(line);
  if (forced_) {
    forced_->filter_line(line, out);
    return;
  }
  if (const std::string_view end = line_end_of(line); !end.empty()) line_end_ = end;
  decoded_.clear();
  switch (plan_.encoding) {
    case TransferEncoding::quoted_printable:
      // A line after a soft line break continues the one before it.
      if (after_soft_break_)
        ++stats_.joined_lines;
      else
        count(line, LINE_QP);
      if (const std::optional<std::string_view> given = decoded_by_plan(after_soft_break_)) {
        emit_decoded(*given);
        return;
      }
      after_soft_break_ = qp_.add(line, decoded_);
      emit_decoded(decoded_.view());
      return;
    case TransferEncoding::base64: {
      count(line, LINE_BASE64);
      bool soft_break = false;
      const std::optional<std::string_view> given = decoded_by_plan(soft_break);
      if (is_blank_line(line)) {
        held_blanks_.append(line);
        return;
      }
      held_blanks_.clear();
      if (given) {
        emit_decoded(*given);
        return;
      }
      base64_.add(line, decoded_);
      emit_decoded(decoded_.view());
      return;
    }
    default:
      break;
  }
  judged_.index = lines_seen_++;
  const LineType type = judge_line(line, lines_, judged_);
  count(line, type);
  switch (type) {
    case LINE_ISO2022KR:
      decode_iso2022kr_line(line, decoded_);
      note_line(line, decoded_.view());
      emit(decoded_.view());
      return;
    case LINE_HEADER_WORDS:
      // As the line heuristics would: written as a header line, whose
      // start its words leave as it is.
      note_line(line, {});
      if (needs_from_quote(line)) part_.mark_changed(body_lines_ - 1);
      flush_run();
      output_.finish_line(out);
      write_header_words(line, output_, out);
      return;
    case LINE_NOMSB:
      nomsb_.restore(line, decoded_);
      note_restored(notes_, nomsb_, line, decoded_.view());
      note_line(line, decoded_.view());
      emit(decoded_.view());
      return;
    default:
      note_line(line, line);
      emit(line);  // a line as it is needs no copy
      return;
  }
}

std::optional<std::string_view> TextPart::decoded_by_plan(bool& soft_break) {
  const DecodedStart& start = plan_.decoded_start;
  if (started_ >= start.lines.size()) return std::nullopt;
  const std::size_t from = started_ == 0 ? 0 : start.lines[started_ - 1].end;
  const DecodedStart::Line& line = start.lines[started_++];
  soft_break = line.soft_break;
  return std::string_view(start.bytes).substr(from, line.end - from);
}

void TextPart::piece(std::string_view piece, bool last) {
  const bool first = !std::exchange(in_long_, !last);
  // The CR of a CR LF may end the piece before the last.
  const bool after_cr = std::exchange(piece_ended_cr_, !last && piece.ends_with('\r'));
  const auto note_end = [&] {
    any_line_ = true;
    last_empty_ = false;
    last_line_end_ = after_cr && piece == "\n" ? std::string_view("\r\n") : line_end_of(piece);
    if (!last_line_end_.empty()) line_end_ = last_line_end_;
  };
  if (forced_) {
    if (!last) {
      forced_->filter_open(piece, *out_);
      return;
    }
    note_end();
    (void)forced_->filter_text(piece, *out_);
    return;
  }
  decoded_.clear();
  switch (plan_.encoding) {
    case TransferEncoding::quoted_printable:
      if (first && after_soft_break_) ++stats_.joined_lines;
      if (first && !after_soft_break_) ++stats_.lines_by_type[LINE_QP];
      if (last) {
        note_end();
        after_soft_break_ = qp_.add(piece, decoded_);
      } else {
        qp_.add_piece(piece, decoded_);
      }
      emit_decoded(decoded_.view());
      return;
    case TransferEncoding::base64:
      if (first) ++stats_.lines_by_type[LINE_BASE64];
      if (last) note_end();
      held_blanks_.clear();
      base64_.add(piece, decoded_);
      emit_decoded(decoded_.view());
      return;
    default:
      break;
  }
  if (last) note_end();
  if (!long_type_) {
    window_.append(piece);
    if (last && window_.size() <= line_window) {
      // No longer than the window: judged whole, as any line.
      line(window_.view());
      window_.clear();
      return;
    }
    if (!last && window_.size() < line_window) return;
    start_long();
    piece = {};
  }
  if (!last) {
    write_long(piece);
    return;
  }
  ByteSink& out = *long_type_ == LINE_HEADER_WORDS ? *out_ : decoded_;
  decoded_.clear();
  (void)pieces_.finish(piece, out);
  if (&out == &decoded_) emit(decoded_.view());
  long_type_.reset();
}

void TextPart::start_long() {
  const std::string_view window = window_.view().substr(0, line_window);
  judged_.index = lines_seen_++;
  const LineType type = judge_line(window, lines_, judged_);
  count(window, type);
  long_type_ = type;
  // It came longer than a line may be, and goes as it came; where it is
  // written otherwise and begins "From ", the mbox quotes it.
  part_.mark_long(body_lines_);
  if (type != LINE_PLAIN || output_.writes_otherwise(window, charset_)) part_.mark_changed(body_lines_);
  ++body_lines_;
  if (type == LINE_HEADER_WORDS) {
    flush_run();
    output_.finish_line(*out_);
  }
  const bool decoded = type == LINE_ISO2022KR || type == LINE_NOMSB || type == LINE_HEADER_WORDS;
  pieces_.start(decoded ? type : LINE_PLAIN, &output_);
  write_long(window_.view());
  if (window_.capacity() > 2 * line_window) window_ = ByteBuffer();
  window_.clear();
}

void TextPart::write_long(std::string_view piece) {
  if (*long_type_ == LINE_HEADER_WORDS) {
    pieces_.write(piece, *out_);
    return;
  }
  decoded_.clear();
  pieces_.write(piece, decoded_);
  emit(decoded_.view());
}

bool TextPart::takes_every_line() const { return !forced_ && lines_judged_ == JudgedLines::every; }

void TextPart::lines(std::string_view text) {
  if (text.empty()) return;
  if (forced_) {
    note_last_line(last_line_of(text));
    (void)forced_->filter_text(text, *out_);
    return;
  }
  // Where no line of the text can be other than plain, it goes as it is
  // in one piece, but for the lines with a sign that may decide otherwise,
  // judged one by one.
  const JudgedLines judged = lines_judged_;
  if (judged == JudgedLines::every) {
    MemoryLines each(text);
    for (std::string_view l; each.next_line(l);) line(l);
    return;
  }
  const vec::Kernels& k = vec::kernels();
  std::size_t kept = 0;  // the start of the lines not yet written
  std::size_t at = 0;    // no sign that matters before this
  while (judged != JudgedLines::none) {
    at += k.find_scan_sign(bytes_of(text.data() + at), text.size() - at);
    if (at >= text.size()) break;
    if (text[at] == '=' && judged == JudgedLines::with_shift) {
      ++at;
      continue;
    }
    // The line of the sign is judged by itself, after the lines before it.
    const std::size_t start = find_last(text.substr(0, at), '\n') + 1;  // npos + 1 is 0
    const std::size_t stop = std::min(text.find('\n', at), text.size() - 1) + 1;
    if (start > kept) write_kept(text.substr(kept, start - kept));
    line(text.substr(start, stop - start));
    kept = at = stop;
  }
  if (kept < text.size()) write_kept(text.substr(kept));
}

void TextPart::write_kept(std::string_view lines) {
  MemoryLines each(lines);
  std::string_view last;
  for (std::string_view l; each.next_line(l); ++lines_seen_) {
    count(l, LINE_PLAIN);
    // Where the output converts the part's bytes, a line that begins
    // "From " and holds 8-bit bytes is written otherwise than it came.
    if ((converts_ && (l.starts_with('>') || l.starts_with('F'))) ||
        l.size() > PartOutput::longest_line)
      note_line(l, l);
    else
      ++body_lines_;
    last = l;
  }
  note_last_line(last);
  emit(lines);
}

void TextPart::note_last_line(std::string_view line) {
  any_line_ = true;
  last_empty_ = is_empty_line(line);
  last_line_end_ = line_end_of(line);
}

// Text that came Quoted-Printable or Base64 and is read line by line once
// decoded goes as lines complete: ISO-2022-KR, which it shifts (every line
// starts unshifted); a stripped body, which it restores; and any Korean
// text, whose lines are judged as its 8-bit output's are when read again
// (a line that decodes to shift bytes is shifted now, not on a second
// run).
void TextPart::emit_decoded(std::string_view bytes) {
  const JudgedLines judged = decoded_lines_judged_;
  if (judged == JudgedLines::none) {
    emit(bytes);
    return;
  }
  // Where a line is other than plain only from its first sign on, which
  // alone decides it, the bytes before that sign come out as they are
  // whatever it decides. So text without a sign goes as it is, ended lines
  // or not; a line whose sign comes in a later piece is judged from that
  // piece.
  // (Only a byte above 0x7F before the sign counts too: it makes the
  // line 8-bit, no ISO-2022-KR. So it is noted of the line left open.)
  if (judged != JudgedLines::every && decoded_line_.empty() && !has_scan_sign(bytes.data(), bytes.size())) {
    const std::size_t last_end = find_last(bytes, '\n');
    const std::string_view open = last_end == std::string_view::npos ? bytes : bytes.substr(last_end + 1);
    open_line_8bit_ = (last_end == std::string_view::npos && open_line_8bit_) || has_high_byte(open.data(), open.size());
    emit(bytes);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    const std::size_t take = nl == std::string_view::npos ? bytes.size() : nl + 1;
    if (nl != std::string_view::npos && decoded_line_.empty()) {
      // A whole line in hand is judged where it stands.
      emit_decoded_line(bytes.substr(0, take));
      bytes.remove_prefix(take);
      continue;
    }
    decoded_line_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    // A line without an end goes in pieces past a bound on memory.
    if (nl == std::string_view::npos && decoded_line_.size() < longest_decoded_line) break;
    emit_decoded_line(decoded_line_);
    decoded_line_.clear();
  }
}

void TextPart::emit_decoded_line(std::string_view line) {
  shifted_.clear();
  LineType type = judge_line(line, decoded_lines_, nomsb_);
  // The rest of a line whose start, written already, holds a byte above
  // 0x7F is 8-bit: no ISO-2022-KR, as the whole line would be judged.
  if (type == LINE_ISO2022KR && open_line_8bit_) type = LINE_PLAIN;
  open_line_8bit_ = !line.ends_with('\n') && (open_line_8bit_ || has_high_byte(line.data(), line.size()));
  switch (type) {
    case LINE_ISO2022KR:
      decode_iso2022kr_line(line, shifted_);
      break;
    case LINE_NOMSB:
      nomsb_.restore(line, shifted_);
      note_restored(notes_, nomsb_, line, shifted_.view());
      break;
    default:
      emit(line);
      return;
  }
  emit(shifted_.view());
}

void TextPart::emit(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!converts_) {
    output_.write(bytes, charset_, *out_);
    return;
  }
  run_.append(bytes);
  if (run_.view().size() >= run_bytes) flush_run();
}

void TextPart::flush_run() {
  if (run_.view().empty()) return;
  output_.write(run_.view(), charset_, *out_);
  run_.clear();
}

void TextPart::end(bool at_boundary) {
  flush_run();
  if (forced_) {
    forced_->finish(*out_);
    stats_ += forced_->stats();
    forced_.reset();
    return;
  }
  // Whose the last line end is: a boundary's; or, where the message ends
  // on an empty line, the mbox's; or the text's own at the input's end.
  const BodyEnd how = at_boundary ? BodyEnd::boundary
                      : last_empty_ ? BodyEnd::framing
                                    : BodyEnd::input;
  const bool decoded = plan_.encoding == TransferEncoding::quoted_printable ||
                       plan_.encoding == TransferEncoding::base64;
  if (decoded) {
    end_decoded(how, last_empty_ ? last_line_end_ : std::string_view());
    return;
  }
  output_.finish_line(*out_);
  std::size_t tail = 0;
  if (how == BodyEnd::boundary) tail = last_line_end_.size();
  if (how == BodyEnd::framing) tail = last_line_end_.size();  // the empty line, all of it
  part_.finish(how, tail);
}

void TextPart::end_decoded(BodyEnd how, std::string_view framing) {
  // The payload ends as the sender's did: a line end before a boundary
  // is the boundary's (RFC 2046), the empty line that ends a message the
  // mbox's, and blank lines after Base64 data are no data.
  decoded_.clear();
  if (plan_.encoding == TransferEncoding::quoted_printable)
    qp_.finish(how != BodyEnd::input, decoded_);
  if (plan_.encoding == TransferEncoding::base64) base64_.finish(decoded_);
  emit_decoded(decoded_.view());
  if (!decoded_line_.empty()) emit_decoded_line(decoded_line_);
  decoded_line_.clear();
  held_blanks_.clear();
  flush_run();
  output_.finish_line(*out_);
  std::string_view tail;
  if (how == BodyEnd::boundary) tail = line_end_;
  if (how == BodyEnd::framing) tail = framing;
  out_->append(tail);
  part_.finish(how, tail.size());
}

}  // namespace ksmend
