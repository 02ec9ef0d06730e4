#include "mime/text_part.h"

#include <algorithm>
#include <cstring>

#include "classify/classify.h"
#include "classify/line_policy.h"
#include "common/byte_scan.h"
#include "common/line_source.h"
#include "decode/decode.h"
#include "vector/kernels.h"

namespace ksmend {

namespace {

// Whether a line holds ISO-2022-KR's escape or shift bytes.
bool is_shifted(std::string_view line) {
  // Three vector scans beat one byte loop on lines that hold none.
  constexpr std::string_view shifts = "\x0e\x0f\x1b";
  return std::ranges::any_of(
      shifts, [line](char b) { return std::memchr(line.data(), b, line.size()) != nullptr; });
}

}  // namespace

TextPart::TextPart(const FilterOptions& options, TextOutput& output, StrippedText& stripped,
                   FilterStats& stats)
    : options_(options), output_(output), stripped_(stripped), stats_(stats) {}

void TextPart::count(std::string_view line, LineType type) {
  if (is_blank_line(line))
    ++stats_.blank_lines;
  else
    ++stats_.lines_by_type[type];
}

void TextPart::start(const PartPlan& plan, std::string_view line_end) {
  plan_ = plan;
  charset_ = plan_.charset();
  after_soft_break_ = false;
  decoded_line_.clear();
  line_end_ = line_end;
  last_was_newline_ = true;
  lines_seen_ = 0;
  held_blanks_.clear();
  meta_.start(plan_.rewrite_meta ? std::string_view(plan_.new_charset) : std::string_view());
  forced_.reset();
  if (plan_.action == PartPlan::Action::forced_lines) forced_.emplace(options_);
  reads_decoded_lines_ = is_korean(plan_.charset_kind) || plan_.stripped;
}

void TextPart::line(std::string_view line, ByteSink& out) {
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
      after_soft_break_ = qp_.add(line, decoded_);
      emit_decoded(decoded_.view(), out);
      return;
    case TransferEncoding::base64:
      count(line, LINE_BASE64);
      if (is_blank_line(line)) {
        held_blanks_.append(line);
        return;
      }
      held_blanks_.clear();
      base64_.add(line, decoded_);
      emit_decoded(decoded_.view(), out);
      return;
    default:
      break;
  }
  const bool iso = plan_.charset_kind == Charset::iso2022kr;
  if (iso && (!plan_.stripped || is_shifted(line))) {
    count(line, LINE_ISO2022KR);
    decode_iso2022kr_line(line, decoded_);
    emit(decoded_.view(), out);
    return;
  }
  // An ISO-2022-KR part shown stripped: its lines without a shift are
  // read as any Korean part's.
  const bool korean = is_korean(plan_.charset_kind);
  judged_.index = lines_seen_++;
  const LineType type =
      korean ? judge_line(line,
                          LineContext::under_mime(plan_.undeclared ? LineSetting::undeclared_body
                                                                   : LineSetting::declared_body,
                                                  plan_.stripped),
                          judged_)
             : LINE_PLAIN;
  count(line, type);
  switch (type) {
    case LINE_ISO2022KR:
      decode_iso2022kr_line(line, decoded_);
      emit(decoded_.view(), out);
      return;
    case LINE_HEADER_WORDS:
      // As the line heuristics would: written as a header line.
      output_.finish_line(out);
      write_header_words(line, output_, out);
      last_was_newline_ = line.ends_with('\n');
      return;
    case LINE_NOMSB:
      stripped_.restore(line, decoded_);
      emit(decoded_.view(), out);
      return;
    default:
      emit(line, out);  // a line as it is needs no copy
      return;
  }
}

void TextPart::lines(std::string_view text, ByteSink& out) {
  if (forced_) {
    (void)forced_->filter_text(text, out);
    return;
  }
  // Where no line of the text can be other than plain, it goes as it is
  // in one piece: text in a charset that is not read line by line, and
  // Korean text that is neither stripped nor ISO-2022-KR, but for the
  // lines with a sign that may decide otherwise (a shift or a control
  // byte; "=?" in a body that declares nothing), judged one by one.
  const bool as_is = plan_.encoding != TransferEncoding::quoted_printable &&
                     plan_.encoding != TransferEncoding::base64 &&
                     plan_.charset_kind != Charset::iso2022kr &&
                     (!is_korean(plan_.charset_kind) || !plan_.stripped);
  if (!as_is) {
    MemoryLines each(text);
    for (std::string_view l; each.next_line(l);) line(l, out);
    return;
  }
  const bool korean = is_korean(plan_.charset_kind);
  const bool words_matter = plan_.undeclared;
  const vec::Kernels& k = vec::kernels();
  std::size_t kept = 0;  // the start of the lines not yet written
  std::size_t at = 0;    // no sign that matters before this
  while (korean) {
    at += k.find_scan_sign(bytes_of(text.data() + at), text.size() - at);
    if (at >= text.size()) break;
    if (text[at] == '=' && !words_matter) {
      ++at;
      continue;
    }
    // The line of the sign is judged by itself, after the lines before it.
    const std::size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
    const std::size_t stop = std::min(text.find('\n', at), text.size() - 1) + 1;
    if (start > kept) write_kept(text.substr(kept, start - kept), out);
    line(text.substr(start, stop - start), out);
    kept = at = stop;
  }
  if (kept < text.size()) write_kept(text.substr(kept), out);
}

void TextPart::write_kept(std::string_view lines, ByteSink& out) {
  MemoryLines each(lines);
  for (std::string_view l; each.next_line(l); ++lines_seen_) count(l, LINE_PLAIN);
  emit(lines, out);
}

// Text that came Quoted-Printable or Base64 and is read line by line once
// decoded goes as lines complete: ISO-2022-KR, which it shifts (every line
// starts unshifted); a stripped body, which it restores; and any Korean
// text, whose lines are judged as its 8-bit output's are when read again
// (a line that decodes to shift bytes is shifted now, not on a second
// run).
void TextPart::emit_decoded(std::string_view bytes, ByteSink& out) {
  if (!reads_decoded_lines_) {
    emit(bytes, out);
    return;
  }
  // Korean text that is neither stripped nor ISO-2022-KR: a line is other
  // than plain only from its first sign on, which alone decides it, and
  // the bytes before that sign come out as they are whatever it decides.
  // So text without a sign goes as it is, ended lines or not; a line whose
  // sign comes in a later piece is judged from that piece.
  const bool judged_from_sign = !plan_.stripped && plan_.charset_kind != Charset::iso2022kr;
  if (judged_from_sign && decoded_line_.empty() && !has_scan_sign(bytes.data(), bytes.size())) {
    emit(bytes, out);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    const std::size_t take = nl == std::string_view::npos ? bytes.size() : nl + 1;
    if (nl != std::string_view::npos && decoded_line_.empty()) {
      // A whole line in hand is judged where it stands.
      emit_decoded_line(bytes.substr(0, take), out);
      bytes.remove_prefix(take);
      continue;
    }
    decoded_line_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    // A line without an end goes in pieces past a bound on memory.
    if (nl == std::string_view::npos && decoded_line_.size() < longest_decoded_line) break;
    emit_decoded_line(decoded_line_, out);
    decoded_line_.clear();
  }
}

void TextPart::emit_decoded_line(std::string_view line, ByteSink& out) {
  shifted_.clear();
  if (plan_.charset_kind == Charset::iso2022kr && (!plan_.stripped || is_shifted(line))) {
    decode_iso2022kr_line(line, shifted_);
    emit(shifted_.view(), out);
    return;
  }
  // Only a line with a shift or escape byte, or in a stripped body, can be
  // other than plain.
  const bool judged = plan_.stripped || is_shifted(line);
  const LineContext where = LineContext::under_mime(LineSetting::declared_body, plan_.stripped);
  switch (judged ? judge_line(line, where, stripped_) : LINE_PLAIN) {
    case LINE_ISO2022KR:
      decode_iso2022kr_line(line, shifted_);
      break;
    case LINE_NOMSB:
      stripped_.restore(line, shifted_);
      break;
    default:
      emit(line, out);
      return;
  }
  emit(shifted_.view(), out);
}

void TextPart::emit(std::string_view bytes, ByteSink& out) {
  if (bytes.empty()) return;
  last_was_newline_ = bytes.back() == '\n';
  meta_.write(bytes, output_, charset_, out);
}

void TextPart::end(bool at_boundary, ByteSink& out) {
  if (forced_) {
    forced_->finish(out);
    stats_ += forced_->stats();
    forced_.reset();
    return;
  }
  decoded_.clear();
  if (plan_.encoding == TransferEncoding::quoted_printable) qp_.finish(at_boundary, decoded_);
  if (plan_.encoding == TransferEncoding::base64) base64_.finish(decoded_);
  emit_decoded(decoded_.view(), out);
  if (!decoded_line_.empty()) emit_decoded_line(decoded_line_, out);
  decoded_line_.clear();
  meta_.finish(output_, charset_, out);
  output_.finish_line(out);
  if (plan_.encoding == TransferEncoding::quoted_printable ||
      plan_.encoding == TransferEncoding::base64) {
    // The decoded text ends with its line, whose end is also the line end
    // that a boundary after it needs; only text that stops inside a line
    // gets one.
    if (!last_was_newline_) out.append(line_end_);
    out.append(held_blanks_);
  }
  held_blanks_.clear();
}

}  // namespace ksmend
