#include "filter/filter.h"

#include <algorithm>

#include "classify/classify.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

// A line that looks like Base64 and is at most this long, its line end
// included, is taken for Base64 only when it continues a Base64 block:
// "Hello" is Base64 by its bytes alone.
constexpr std::size_t short_base64_line = 49;

// Hands continuation lines to the decoder and, before each, passes on to
// the UTF-8 stage what has been decoded so far, so that a line joined from
// many soft line breaks does not pile up here.
class ConvertingContinuations final : public LineSource {
 public:
  ConvertingContinuations(LineSource& more, Utf8Output& utf8, ByteSink& decoded, ByteSink& out)
      : more_(more), utf8_(utf8), decoded_(decoded), out_(out) {}
  bool next_line(std::string_view& line) override {
    utf8_.write(decoded_.view(), out_);
    decoded_.clear();
    return more_.next_line(line);
  }

 private:
  LineSource& more_;
  Utf8Output& utf8_;
  ByteSink& decoded_;
  ByteSink& out_;
};

}  // namespace

bool is_blank_line(std::string_view text) noexcept {
  return std::ranges::all_of(
      text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

void write_line(std::string_view text, ByteSink& out) { out.append(text); }

void dispatch_line(LineType type, std::string_view text, LineSource& more, ByteSink& out) {
  switch (type) {
    case LINE_PLAIN:
    case LINE_CONTROL:  // kept as it is: dropping it would lose a line
      write_line(text, out);
      break;
    case LINE_ISO2022KR:
      decode_iso2022kr_line(text, out);
      break;
    case LINE_QP:
      decode_qp_line(text, /*underscore_as_space=*/false, &more, out);
      break;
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
}

LineFilter::LineFilter(const FilterOptions& options) : options_(options) {
  if (options.nomsb_model != nullptr) nomsb_reader_.emplace(*options.nomsb_model);
}

void LineFilter::finish(ByteSink& out) const {
  if (options_.utf8 != nullptr) options_.utf8->finish_line(out);
}

bool LineFilter::looks_stripped(std::string_view text) {
  if (!nomsb_reader_) return looks_like_nomsb(text);
  if (!nomsb_reader_->might_be_stripped(text)) return false;
  nomsb_reader_->read(text);
  nomsb_read_ = true;
  return nomsb_reader_->looks_stripped();
}

void LineFilter::decode(LineType type, std::string_view text, LineSource& more, ByteSink& out) {
  if (type == LINE_NOMSB && nomsb_reader_) {
    if (!nomsb_read_) nomsb_reader_->read(text);  // -a read it to detect it
    nomsb_reader_->write_restored(out);
    return;
  }
  dispatch_line(type, text, more, out);
}

LineType LineFilter::settle_type(std::string_view text) {
  // The detector's answer only matters with -a and nothing forced; it is
  // not asked otherwise.
  const bool use_detector = options_.auto_nomsb && !options_.forced;
  std::optional<LineType> decided = classify_line_by_signs(text);
  // Stripped text is full of "=?" and '?' (the syllables 0xBDBF, 0xBFxx):
  // read by the model, a line that only looks like a header line, with no
  // whole encoded word in it, is read as stripped text might be.
  if (decided == LINE_HEADER_WORDS && nomsb_reader_ &&
      (use_detector || options_.forced == LINE_NOMSB) && !has_encoded_word(text))
    decided = std::nullopt;
  LineType type = LINE_PLAIN;
  if (decided)
    type = *decided;
  else if (use_detector && looks_stripped(text))
    type = LINE_NOMSB;

  const bool continuing = previous_type_ == LINE_BASE64;
  if (type == LINE_BASE64 && text.size() <= short_base64_line && !continuing) type = LINE_PLAIN;
  if (options_.forced && type != LINE_HEADER_WORDS) type = *options_.forced;
  return type;
}

void LineFilter::filter_line(std::string_view text, LineSource& more, ByteSink& out) {
  if (is_blank_line(text)) {
    if (options_.utf8 != nullptr)
      options_.utf8->write(text, out);
    else
      write_line(text, out);
    ++stats_.blank_lines;
    return;
  }
  nomsb_read_ = false;
  const LineType type = settle_type(text);
  if (options_.utf8 != nullptr)
    write_utf8(type, text, more, out);
  else
    decode(type, text, more, out);
  ++stats_.lines_by_type[type];
  previous_type_ = type;
}

void LineFilter::write_utf8(LineType type, std::string_view text, LineSource& more,
                            ByteSink& out) {
  Utf8Output& utf8 = *options_.utf8;
  switch (type) {
    case LINE_PLAIN:
    case LINE_CONTROL:
      utf8.write(text, out);
      return;
    case LINE_HEADER_WORDS:
      utf8.write_header_line(text, out);
      return;
    default: {
      decoded_.clear();
      ConvertingContinuations continuations(more, utf8, decoded_, out);
      decode(type, text, continuations, decoded_);
      utf8.write(decoded_.view(), out);
    }
  }
}

FilterStats filter_lines(LineSource& lines, const FilterOptions& options, ByteSink& out) {
  FilterStats read;
  CountingLines counted(lines, read);
  LineFilter filter(options);
  std::string_view line;
  while (!out.failed() && counted.next_line(line)) {
    const std::uint64_t before = read.lines_read;
    filter.filter_line(line, counted, out);
    read.joined_lines += read.lines_read - before;
  }
  filter.finish(out);
  FilterStats stats = filter.stats();
  stats.lines_read = read.lines_read;
  stats.bytes_read = read.bytes_read;
  stats.joined_lines = read.joined_lines;
  return stats;
}

}  // namespace ksmend
