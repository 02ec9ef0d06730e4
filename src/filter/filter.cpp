#include "filter/filter.h"

#include <algorithm>

#include "classify/classify.h"
#include "common/ascii_case.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

// A line that looks like Base64 and is at most this long, its line end
// included, is taken for Base64 only when it continues a Base64 block:
// "Hello" is Base64 by its bytes alone.
constexpr std::size_t short_base64_line = 49;

// A header line that --mime would read the folder by.
bool declares_mime(std::string_view text) {
  const char c = text[0];
  if (c == 'M' || c == 'm') return starts_with_name(text, "mime-version:");
  if (c == 'C' || c == 'c') return starts_with_name(text, "content-transfer-encoding:");
  return false;
}

}  // namespace

FilterStats& FilterStats::operator+=(const FilterStats& other) {
  lines_read += other.lines_read;
  bytes_read += other.bytes_read;
  blank_lines += other.blank_lines;
  joined_lines += other.joined_lines;
  for (std::size_t t = 0; t < lines_by_type.size(); ++t) lines_by_type[t] += other.lines_by_type[t];
  mime_declarations += other.mime_declarations;
  messages += other.messages;
  header_blocks += other.header_blocks;
  cut_multiparts += other.cut_multiparts;
  return *this;
}

bool is_blank_line(std::string_view text) noexcept {
  return std::ranges::all_of(
      text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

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
    : forced_(options.forced),
      auto_nomsb_(options.auto_nomsb),
      output_(options.output != nullptr ? *options.output : ks_output_),
      stripped_(options.stripped != nullptr ? *options.stripped : stripped_text_rules()) {}

void LineFilter::finish(ByteSink& out) { output_.finish_line(out); }

bool LineFilter::decode(LineType type, std::string_view text, ByteSink& out) {
  if (type == LINE_NOMSB) {
    stripped_.restore(text, out);
    return false;
  }
  return dispatch_line(type, text, out);
}

LineType LineFilter::settle_type(std::string_view text) {
  // The detector's answer only matters with -a and nothing forced; it is
  // not asked otherwise.
  const bool use_detector = auto_nomsb_ && !forced_;
  std::optional<LineType> decided = classify_line_by_signs(text);
  // Stripped text is full of "=?" and '?' (the syllables 0xBDBF, 0xBFxx):
  // a line that only looks like a header line, with no whole encoded word
  // in it, may be read as stripped text.
  if (decided == LINE_HEADER_WORDS && stripped_.reads_lone_word_openers() &&
      (use_detector || forced_ == LINE_NOMSB) && !has_encoded_word(text))
    decided = std::nullopt;
  LineType type = LINE_PLAIN;
  if (decided)
    type = *decided;
  else if (use_detector && stripped_.looks_stripped(text))
    type = LINE_NOMSB;

  const bool continuing = previous_type_ == LINE_BASE64;
  if (type == LINE_BASE64 && text.size() <= short_base64_line && !continuing) type = LINE_PLAIN;
  if (forced_ && type != LINE_HEADER_WORDS) type = *forced_;
  return type;
}

bool LineFilter::write_typed(LineType type, std::string_view text, ByteSink& out) {
  switch (type) {
    case LINE_PLAIN:
    case LINE_CONTROL:
      output_.write(text, {}, out);
      return false;
    case LINE_HEADER_WORDS:
      output_.write_header_line(text, out);
      return false;
    default:
      break;
  }
  if (!output_.converts()) return decode(type, text, out);
  decoded_.clear();
  const bool soft_break = decode(type, text, decoded_);
  output_.write(decoded_.view(), {}, out);
  return soft_break;
}

void LineFilter::filter_line(std::string_view text, ByteSink& out) {
  if (continues_qp_) {
    ++stats_.joined_lines;
    continues_qp_ = write_typed(LINE_QP, text, out);
    return;
  }
  if (is_blank_line(text)) {
    output_.write(text, {}, out);
    ++stats_.blank_lines;
    return;
  }
  stats_.mime_declarations += static_cast<std::uint64_t>(declares_mime(text));
  const LineType type = settle_type(text);
  continues_qp_ = write_typed(type, text, out);
  ++stats_.lines_by_type[type];
  previous_type_ = type;
}

FilterStats filter_lines(LineSource& lines, const FilterOptions& options, ByteSink& out) {
  FilterStats read;
  CountingLines counted(lines, read);
  LineFilter filter(options);
  std::string_view line;
  while (!out.failed() && counted.next_line(line)) filter.filter_line(line, out);
  filter.finish(out);
  FilterStats stats = filter.stats();
  stats.lines_read = read.lines_read;
  stats.bytes_read = read.bytes_read;
  return stats;
}

}  // namespace ksmend
