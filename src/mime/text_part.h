#ifndef KSMEND_MIME_TEXT_PART_H
#define KSMEND_MIME_TEXT_PART_H

#include <optional>
#include <string>
#include <string_view>

#include "charset/text_output.h"
#include "decode/decode.h"
#include "common/byte_sink.h"
#include "common/byte_buffer.h"
#include "line_loop/line_filter.h"
#include "line_loop/line_pieces.h"
#include "mime/body_decode.h"
#include "mime/header_writer.h"
#include "mime/part_output.h"
#include "mime/part_plan.h"
#include "nomsb/restorer.h"

namespace ksmend {

// The body of a text part on its way out: transfer decoding
// (Quoted-Printable, Base64) or line by line restoring (ISO-2022-KR,
// stripped Korean), then the output charset, then PartOutput, which
// writes it with its header. A part planned as forced lines goes through
// the line filter instead, its header written before it.
class TextPart {
 public:
  TextPart(const FilterOptions& options, TextOutput& output, NomsbText& nomsb,
           HeaderWriter& headers, FilterStats& stats);

  // Where a part goes: its header to `head`, its body to `body`; `mbox`
  // where the output is an mbox, whose lines that begin "From " are quoted.
  struct Place {
    ByteSink* head = nullptr;
    ByteSink* body = nullptr;
    bool mbox = false;
  };
  // A new part with its header block, valid until end().
  void start(PartPlan plan, const HeaderBlock& block, Place place);
  void line(std::string_view line);
  // A piece of a line too long to hold (`last` on its last): judged by
  // its first bytes, written as it comes.
  void piece(std::string_view piece, bool last);
  // Whole lines, as line() would take them one by one.
  void lines(std::string_view text);
  // Whether lines() would take each line by itself: then they may as well
  // come to line() one by one as they are found.
  [[nodiscard]] bool takes_every_line() const;
  // The body ends at a boundary or at the end of its message.
  void end(bool at_boundary);
  // Where stripped text restored is noted, message by message (nullptr: nowhere).
  void take_notes(MessageEvent* notes) { notes_ = notes; }

 private:
  // Decoded text of the part, to the output. Where the output converts
  // it, it waits in a run, to be converted a run at a time; the run goes
  // out before anything else is written.
  void emit(std::string_view bytes);
  void flush_run();
  // Text just transfer-decoded: shifted first if it is ISO-2022-KR, and
  // restored if it is stripped.
  void emit_decoded(std::string_view bytes);
  void emit_decoded_line(std::string_view line);
  // What the plan decoded the next line of the body to, where it did (and
  // whether the line ended in a soft line break): that line is then not
  // decoded again, and the decoders go on from where the plan left them.
  std::optional<std::string_view> decoded_by_plan(bool& soft_break);
  void count(std::string_view line, LineType type);
  // Lines written as they are, in one piece.
  void write_kept(std::string_view lines);
  // A body line not transfer-encoded, `in` as it came and `written` as it
  // goes to the output charset: its place among the lines is kept, and a
  // line written otherwise that begins "From " is marked for quoting.
  void note_line(std::string_view in, std::string_view written);
  void note_last_line(std::string_view line);
  // A long line not transfer-encoded: its window judged, then its pieces.
  void start_long();
  void write_long(std::string_view piece);
  // The end of the text: the line end a boundary after it needs, or the
  // mbox's empty line.
  void end_decoded(BodyEnd how, std::string_view framing);

  // The detector, with the answers the plan already has for the first
  // lines.
  class Judged final : public NomsbDetector {
   public:
    Judged(const PartPlan& plan, NomsbDetector& detector)
        : NomsbDetector(detector.traits()), plan_(plan), detector_(detector) {}
    bool looks_nomsb(std::string_view text) override {
      return index < plan_.judged_nomsb.size() ? plan_.judged_nomsb[index] != 0
                                                  : detector_.looks_nomsb(text);
    }
    std::size_t index = 0;  // of the line being judged

   private:
    const PartPlan& plan_;
    NomsbDetector& detector_;
  };

  const FilterOptions& options_;
  TextOutput& output_;
  NomsbText& nomsb_;
  FilterStats& stats_;
  PartOutput part_;
  ByteSink* out_ = nullptr;  // the body: the part's output, or for forced lines the place's
  MessageEvent* notes_ = nullptr;

  PartPlan plan_;
  Charset charset_;
  // Where the body's lines stand as they come, and once transfer-decoded
  // (encoded words in decoded text are text).
  LineContext lines_;
  LineContext decoded_lines_;
  // Which of them are judged one by one (every line of a part that came
  // transfer-encoded).
  JudgedLines lines_judged_ = JudgedLines::every;
  JudgedLines decoded_lines_judged_ = JudgedLines::every;
  Judged judged_{plan_, nomsb_};
  bool after_soft_break_ = false;
  bool open_line_8bit_ = false;  // the start of the decoded line left open, written, holds a byte above 0x7F
  bool piece_ended_cr_ = false;  // the last piece of a line in pieces ended in a CR
  std::string decoded_line_;  // a decoded line not yet complete
  ByteSink shifted_;
  static constexpr std::size_t longest_decoded_line = std::size_t{64} << 10;
  QpBodyDecoder qp_;
  Base64BodyDecoder base64_;
  std::optional<LineFilter> forced_;
  std::size_t lines_seen_ = 0;
  std::size_t started_ = 0;  // lines of the plan's decoded start taken
  std::uint64_t body_lines_ = 0;  // lines of a body not transfer-encoded, so far
  bool converts_ = false;  // the output charset writes this part's 8-bit bytes otherwise
  std::string held_blanks_;  // blank lines after Base64 data
  std::string_view line_end_ = "\n";
  // The last line of the body: whether there was one, whether it was an
  // empty line (the mbox's, where the message ends there), its line end.
  bool any_line_ = false;
  bool last_empty_ = false;
  bool in_long_ = false;  // a line in pieces is under way
  std::string_view last_line_end_;
  ByteSink decoded_;
  ByteSink run_;
  static constexpr std::size_t run_bytes = std::size_t{32} << 10;
  // A line in pieces past the window: the window, until judged; its
  // decoder; its type.
  ByteBuffer window_;
  LinePieces pieces_{nomsb_};
  std::optional<LineType> long_type_;
};

}  // namespace ksmend

#endif
