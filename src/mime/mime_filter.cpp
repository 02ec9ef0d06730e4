#include "mime/mime_filter.h"

#include <string_view>

#include "mime/header_writer.h"
#include "mime/part_plan.h"
#include "mime/structure_reader.h"
#include "mime/text_part.h"

namespace ksmend {

namespace {

// Wires the stages together: each event of the structure reader goes to
// the stage that handles it.
class MimeFilter final : public StructureEvents {
 public:
  MimeFilter(const FilterOptions& options, StructureReader& reader, ByteSink& out,
             FilterStats& stats)
      : options_(options),
        output_(options.output != nullptr ? *options.output : ks_output_),
        stripped_(options.stripped != nullptr ? *options.stripped : stripped_text_rules()),
        reader_(reader),
        out_(out),
        stats_(stats),
        headers_(output_, stripped_, stats),
        text_(options, output_, stripped_, stats) {}

  void message_start(std::string_view from_line) override {
    ++stats_.messages;
    copy(from_line);
  }

  void structure_line(std::string_view line) override { copy(line); }

  void header(const HeaderBlock& block, HeaderRole role) override {
    in_text_ = false;
    stats_.header_blocks += static_cast<std::uint64_t>(role != HeaderRole::cut);
    switch (role) {
      case HeaderRole::cut:
        copy(block.text());
        return;
      case HeaderRole::multipart:
      case HeaderRole::message:
        // What it holds may become 8-bit text: a container that says 7bit
        // says 8bit instead, which any content fits.
        headers_.write(block,
                       {.charset = {},
                        .eight_bit = block.transfer_encoding() == TransferEncoding::seven_bit,
                        .add_mime_version = false},
                       out_);
        copy(block.blank_line());
        return;
      case HeaderRole::leaf:
        break;
    }
    const std::size_t wanted = lines_to_judge(block);
    bool whole = false;
    const auto first_lines = wanted > 0 ? reader_.peek_body(wanted, judged_lines, judged_bytes, &whole)
                                        : std::vector<std::string_view>{};
    PartPlan plan =
        plan_part(block, first_lines, output_.charset(), options_.forced.has_value(), stripped_, {}, whole);
    if (plan.wants_more_lines) {
      // Peeking further may move the lines held: the first ones are taken
      // again, the same lines at the start of the more.
      const std::size_t first_count = first_lines.size();
      const auto more = reader_.peek_body(judged_encoded_lines, judged_encoded_lines, judged_bytes, &whole);
      if (more_lines_matter(plan, more))
        plan = plan_part(block, std::span(more).first(std::min(first_count, more.size())),
                         output_.charset(), options_.forced.has_value(), stripped_, more, whole);
    }
    switch (plan.action) {
      case PartPlan::Action::copy:
        // A message's own header is read as any other (its Subject and
        // From are no part of the file it carries); a part's keeps its
        // bytes but for its attachment names.
        if (block.is_message())
          headers_.write(block, {}, out_);
        else
          headers_.write_copied(block, out_);
        break;
      case PartPlan::Action::forced_lines:
        headers_.write(block, {}, out_);
        break;
      case PartPlan::Action::text:
        headers_.write(block,
                       {.charset = plan.new_charset,
                        .eight_bit = plan.eight_bit,
                        .add_mime_version = plan.add_mime_version},
                       out_);
        break;
    }
    copy(block.blank_line());
    in_text_ = plan.action != PartPlan::Action::copy;
    if (in_text_) text_.start(plan, block.line_end());
  }

  void body_line(std::string_view line) override {
    if (in_text_)
      text_.line(line, out_);
    else
      copy(line);
  }

  void body_lines(std::string_view lines) override {
    if (in_text_)
      text_.lines(lines, out_);
    else
      copy(lines);
  }

  // A copied body passes a long line on as it comes, in bounded memory.
  [[nodiscard]] bool takes_pieces() const override { return !in_text_; }

  void body_piece(std::string_view piece, bool last) override {
    output_.finish_line(out_);
    out_.append(piece);
    piece_blank_ = (!in_line_ || piece_blank_) && is_blank_line(piece);
    in_line_ = !last;
    if (last) {
      if (piece_blank_)
        ++stats_.blank_lines;
      else
        ++stats_.lines_by_type[LINE_PLAIN];
    }
  }

  void body_end(bool at_boundary) override {
    if (in_text_) text_.end(at_boundary, out_);
    in_text_ = false;
  }

  void finish() { output_.finish_line(out_); }

 private:
  // Lines written as they are.
  void copy(std::string_view lines) {
    output_.finish_line(out_);
    out_.append(lines);
    while (!lines.empty()) {
      const std::size_t end = std::min(lines.find('\n'), lines.size() - 1) + 1;
      if (is_blank_line(lines.substr(0, end)))
        ++stats_.blank_lines;
      else
        ++stats_.lines_by_type[LINE_PLAIN];
      lines.remove_prefix(end);
    }
  }

  const FilterOptions& options_;
  KsOutput ks_output_;
  TextOutput& output_;
  StrippedText& stripped_;
  StructureReader& reader_;
  ByteSink& out_;
  FilterStats& stats_;
  HeaderWriter headers_;
  TextPart text_;
  bool in_text_ = false;
  // A long line of a copied body, in pieces: whether one is under way,
  // and whether it is blank so far.
  bool in_line_ = false;
  bool piece_blank_ = true;
};

}  // namespace

FilterStats filter_mime(LineSource& lines, const FilterOptions& options, ByteSink& out) {
  FilterStats stats;
  StructureReader reader(lines);
  MimeFilter filter(options, reader, out, stats);
  while (!out.failed() && reader.step(filter)) {
  }
  filter.finish();
  stats.cut_multiparts = reader.cut_multiparts();
  stats.lines_read = reader.lines_read();
  stats.bytes_read = reader.bytes_read();
  return stats;
}

}  // namespace ksmend
