#include "mime/text_part.h"

#include "classify/classify.h"
#include "common/byte_scan.h"
#include "decode/decode.h"

namespace ksmend {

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
  charset_ = plan_.text_charset();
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
      count(line, LINE_QP);
      qp_.add(line, decoded_);
      emit(decoded_.view(), out);
      return;
    case TransferEncoding::base64:
      count(line, LINE_BASE64);
      if (is_blank_line(line)) {
        held_blanks_.append(line);
        return;
      }
      held_blanks_.clear();
      base64_.add(line, decoded_);
      emit(decoded_.view(), out);
      return;
    default:
      break;
  }
  if (plan_.source == PartPlan::Source::iso) {
    count(line, LINE_ISO2022KR);
    decode_iso2022kr_line(line, decoded_);
    emit(decoded_.view(), out);
    return;
  }
  if (plan_.source != PartPlan::Source::korean) {
    count(line, LINE_PLAIN);
    emit(line, out);
    return;
  }
  const std::size_t index = lines_seen_++;
  const auto judged = [this, index, line] {
    return index < plan_.judged_stripped.size() ? plan_.judged_stripped[index]
                                                : stripped_.looks_stripped(line);
  };
  const auto signs = classify_line_by_signs(line);
  if (signs == LINE_ISO2022KR) {
    count(line, LINE_ISO2022KR);
    decode_iso2022kr_line(line, decoded_);
    emit(decoded_.view(), out);
  } else if (signs == LINE_HEADER_WORDS && plan_.undeclared) {
    // As the line heuristics would: written as a header line.
    count(line, LINE_HEADER_WORDS);
    output_.write_header_line(line, out);
    last_was_newline_ = line.ends_with('\n');
  } else if (plan_.stripped && !is_blank_line(line) && !has_high_byte(line.data(), line.size()) &&
             (stripped_.reads_every_line() || judged())) {
    count(line, LINE_NOMSB);
    stripped_.restore(line, decoded_);
    emit(decoded_.view(), out);
  } else {
    count(line, LINE_PLAIN);
    emit(line, out);  // a line as it is needs no copy
  }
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
  emit(decoded_.view(), out);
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
