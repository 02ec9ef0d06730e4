#ifndef KSMEND_MIME_TEXT_PART_H
#define KSMEND_MIME_TEXT_PART_H

#include <optional>
#include <string>
#include <string_view>

#include "charset/text_output.h"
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
  // The body ends at a boundary or at the end of its message.
  void end(bool at_boundary, ByteSink& out);

 private:
  // Decoded text of the part, to the output.
  void emit(std::string_view bytes, ByteSink& out);
  void count(std::string_view line, LineType type);

  const FilterOptions& options_;
  TextOutput& output_;
  StrippedText& stripped_;
  FilterStats& stats_;

  PartPlan plan_;
  TextCharset charset_;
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
