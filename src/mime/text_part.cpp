#include "mime/text_part.h"

#include <algorithm>
#include <cstring>

#include "classify/classify.h"
#include "classify/line_policy.h"
#include "common/byte_scan.h"
#include "decode/decode.h"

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
  const bool korean = iso || plan_.charset_kind == Charset::none ||
                      plan_.charset_kind == Charset::us_ascii ||
                      plan_.charset_kind == Charset::cp949;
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

// Text that came Quoted-Printable or Base64 and is read line by line once
// decoded (ISO-2022-KR, which it shifts: every line starts unshifted; or a
// stripped body, which it restores) goes as lines complete.
void TextPart::emit_decoded(std::string_view bytes, ByteSink& out) {
  if (plan_.charset_kind != Charset::iso2022kr && !plan_.stripped) {
    emit(bytes, out);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    const std::size_t take = nl == std::string_view::npos ? bytes.size() : nl + 1;
    decoded_line_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    // A line without an end goes in pieces past a bound on memory.
    if (nl == std::string_view::npos && decoded_line_.size() < longest_decoded_line) break;
    emit_decoded_line(out);
  }
}

void TextPart::emit_decoded_line(ByteSink& out) {
  shifted_.clear();
  if (plan_.charset_kind == Charset::iso2022kr && (!plan_.stripped || is_shifted(decoded_line_))) {
    decode_iso2022kr_line(decoded_line_, shifted_);
  } else if (judge_line(decoded_line_,
                        LineContext::under_mime(LineSetting::declared_body, /*stretch_stripped=*/true),
                        stripped_) == LINE_NOMSB) {
    stripped_.restore(decoded_line_, shifted_);
  } else {
    shifted_.append(decoded_line_);
  }
  decoded_line_.clear();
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
  if (!decoded_line_.empty()) emit_decoded_line(out);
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
