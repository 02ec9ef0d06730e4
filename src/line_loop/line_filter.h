#ifndef KSMEND_LINE_LOOP_LINE_FILTER_H
#define KSMEND_LINE_LOOP_LINE_FILTER_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "charset/text_output.h"
#include "classify/line_policy.h"
#include "common/byte_buffer.h"
#include "common/byte_sink.h"
#include "common/line_source.h"
#include "common/line_type.h"
#include "common/run_options.h"
#include "common/stats.h"
#include "line_loop/line_pieces.h"
#include "nomsb/restorer.h"

namespace ksmend {

// Copies the text unchanged.
void write_line(std::string_view text, ByteSink& out);

// Hands the text to the decoder of its type, with the byte-pair rules for
// stripped text. Returns true when the line ends in a Quoted-Printable soft
// line break, so that the next line continues it.
bool dispatch_line(LineType type, std::string_view text, ByteSink& out);

// Settles the final type of each line from the classifier, the forced type,
// -a and the line before, and writes the line through its decoder. Lines
// are pushed to it one at a time; a line after a soft line break is decoded
// as the continuation of the one before, whatever it holds.
class LineFilter {
 public:
  explicit LineFilter(const FilterOptions& options);

  void filter_line(std::string_view text, ByteSink& out);
  // filter_line for each line of a text of whole lines (the last may lack
  // its '\n'), judged from block masks where they suffice, and the lines
  // written as they are in one piece; returns how many lines it held.
  std::size_t filter_text(std::string_view text, ByteSink& out);
  // A piece of a line longer than the reader holds at once: the line's
  // bytes so far, its rest to come as the first line of the next text (or
  // in more pieces, or at finish()). Where the mode lets a prefix of the
  // line be written before its end is known, it is, so that memory does
  // not follow the line's length; elsewhere the line is held whole.
  void filter_open(std::string_view piece, ByteSink& out);
  // Whether a line is open: filter_open was called and its end is to come.
  [[nodiscard]] bool line_open() const { return open_; }
  // Writes what the output stage still holds, at the end of the input
  // (and the open line, which the input ended).
  void finish(ByteSink& out);

  // Whether the next line continues a Quoted-Printable soft line break.
  [[nodiscard]] bool continues_line() const { return continues_qp_; }
  // Blank, joined and typed lines so far.
  [[nodiscard]] const FilterStats& stats() const { return stats_; }

 private:
  // Writes a line of its final type in the output charset; true after a
  // soft line break.
  bool write_typed(LineType type, std::string_view text, ByteSink& out);
  bool decode(LineType type, std::string_view text, ByteSink& out);
  // filter_text for a piece of text, one way or the other; `kept` counts
  // the lines the masks decide alone: written as they are, or under -a
  // restored on the detector's word.
  std::size_t filter_by_masks(std::string_view text, ByteSink& out, std::size_t& kept);
  std::size_t filter_by_bytes(std::string_view text, ByteSink& out, std::size_t& kept);
  [[nodiscard]] std::uint64_t decided_by_masks() const {
    return stats_.blank_lines + stats_.lines_by_type[LINE_PLAIN] +
           (context_.mode.auto_nomsb ? stats_.lines_by_type[LINE_NOMSB] : 0);
  }
  // Takes a piece of the open line while it is shorter than the window.
  void hold_open(std::string_view piece, ByteSink& out);
  // Writes the open line, whose last bytes are `rest`.
  void close_open_line(std::string_view rest, ByteSink& out);
  // The open line past the window: judged by the window held, then
  // written piece by piece.
  void start_long(ByteSink& out);
  void write_long(std::string_view piece, ByteSink& out);
  void close_long_line(std::string_view rest, ByteSink& out);
  ByteSink& long_sink(ByteSink& out);
  // Counts and writes a non-blank line of its final type.
  void write_judged(LineType type, std::string_view text, ByteSink& out);
  // Text on its way to the output charset: where that converts it, it
  // waits in a run of lines, converted a run at a time (the conversion
  // works a block at a time, and a run is all blocks).
  void emit(std::string_view bytes, ByteSink& out);
  void flush_run(ByteSink& out);
  static constexpr std::size_t run_bytes = std::size_t{32} << 10;

  // The mode, and the final type of the last line that was not blank.
  LineContext context_;
  bool words_by_charset_;
  KsOutput ks_output_;
  TextOutput& output_;
  NomsbText& nomsb_;
  bool converts_ = false;  // the output charset writes lines otherwise
  ByteSink run_;  // lines waiting for conversion
  bool continues_qp_ = false;
  bool by_masks_ = true;  // how filter_text takes its next piece
  // The open line: what of it is not written yet, and how much is; where
  // in held_ the last byte outside the Base64 alphabet before any sign
  // stands; whether some of it is written; whether more of it may be (no
  // sign in it so far); whether it declares MIME structure, judged by its
  // start.
  ByteBuffer held_;
  std::size_t streamed_bytes_ = 0;
  std::size_t last_cut_ = 0;
  bool open_ = false;
  bool streamed_ = false;
  bool streamed_text_ = false;  // what is written of it is not all blanks
  bool may_stream_ = false;
  bool open_declares_ = false;
  // The open line past the window: whether there is one, whether it is
  // blank so far, its type, its decoder.
  bool long_ = false;
  bool long_blank_ = false;
  LineType long_type_ = LINE_PLAIN;
  LinePieces pieces_;
  FilterStats stats_;
};

// Runs the filter over every line of `lines`, until they end or the sink's
// drain fails, and returns what it did.
FilterStats filter_lines(LineSource& lines, const FilterOptions& options, ByteSink& out);

}  // namespace ksmend

#endif
