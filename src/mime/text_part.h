#ifndef KSMEND_MIME_TEXT_PART_H
#define KSMEND_MIME_TEXT_PART_H

#include <optional>
#include <string>
#include <string_view>

#include "charset/text_output.h"
#include "decode/decode.h"
#include "common/byte_sink.h"
#include "filter/filter.h"
#include "mime/body_decode.h"
#include "mime/html_meta.h"
#include "mime/part_plan.h"
#include "nomsb/restorer.h"

namespace ksmend {

// The body of a text part on its way out: transfer decoding
// (Quoted-Printable, Base64) or line by line restoring (ISO-2022-KR,
// stripped Korean), then the <meta> of an HTML part whose charset changes,
// then the output charset. A part planned as forced lines goes through the
// line filter instead.
class TextPart {
 public:
  TextPart(const FilterOptions& options, TextOutput& output, StrippedText& stripped,
           FilterStats& stats);

  // A new part, whose header block ended with `line_end`.
  void start(const PartPlan& plan, std::string_view line_end);
  void line(std::string_view line, ByteSink& out);
  // Whole lines, as line() would take them one by one.
  void lines(std::string_view text, ByteSink& out);
  // The body ends at a boundary or at the end of its message.
  void end(bool at_boundary, ByteSink& out);

 private:
  // Decoded text of the part, to the output.
  void emit(std::string_view bytes, ByteSink& out);
  // Text just transfer-decoded: shifted first if it is ISO-2022-KR, and
  // restored if it is stripped.
  void emit_decoded(std::string_view bytes, ByteSink& out);
  void emit_decoded_line(std::string_view line, ByteSink& out);
  void count(std::string_view line, LineType type);
  // Lines written as they are, in one piece.
  void write_kept(std::string_view lines, ByteSink& out);

  // The detector, with the answers the plan already has for the first
  // lines.
  class Judged final : public StrippedDetector {
   public:
    Judged(const PartPlan& plan, StrippedDetector& detector) : plan_(plan), detector_(detector) {}
    bool looks_stripped(std::string_view text) override {
      return index < plan_.judged_stripped.size() ? plan_.judged_stripped[index]
                                                  : detector_.looks_stripped(text);
    }
    [[nodiscard]] bool reads_every_line() const override { return detector_.reads_every_line(); }
    [[nodiscard]] bool reads_lone_word_openers() const override {
      return detector_.reads_lone_word_openers();
    }
    [[nodiscard]] bool is_byte_pair_rules() const override { return detector_.is_byte_pair_rules(); }
    std::size_t index = 0;  // of the line being judged

   private:
    const PartPlan& plan_;
    StrippedDetector& detector_;
  };

  const FilterOptions& options_;
  TextOutput& output_;
  StrippedText& stripped_;
  FilterStats& stats_;

  PartPlan plan_;
  Charset charset_;
  Judged judged_{plan_, stripped_};
  bool after_soft_break_ = false;
  bool reads_decoded_lines_ = false;  // decoded text goes through emit_decoded_line
  std::string decoded_line_;  // a decoded line not yet complete
  ByteSink shifted_;
  static constexpr std::size_t longest_decoded_line = std::size_t{64} << 10;
  QpBodyDecoder qp_;
  Base64BodyDecoder base64_;
  HtmlMetaCharset meta_;
  std::optional<LineFilter> forced_;
  std::size_t lines_seen_ = 0;
  std::string held_blanks_;  // blank lines after Base64 data
  std::string_view line_end_ = "\n";
  bool last_was_newline_ = true;
  ByteSink decoded_;
};

}  // namespace ksmend

#endif
