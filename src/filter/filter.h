#ifndef KSMEND_FILTER_FILTER_H
#define KSMEND_FILTER_FILTER_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charset/text_output.h"
#include "common/byte_buffer.h"
#include "common/byte_sink.h"
#include "common/held_bytes.h"
#include "common/line_source.h"
#include "common/line_type.h"
#include "nomsb/restorer.h"

namespace ksmend {

// What the command line asks of the filter.
struct FilterOptions {
  // Every line that is neither blank nor a header line with encoded words
  // goes to this decoder; nullopt lets the classifier decide.
  std::optional<LineType> forced = std::nullopt;
  // Restore lines that look like stripped KSC-5601 (-a).
  bool auto_nomsb = false;
  // The output charset; nullptr writes KSC-5601 as the decoders make it.
  TextOutput* output = nullptr;
  // How stripped text is found and restored (-a, -7); nullptr: the
  // byte-pair rules.
  StrippedText* stripped = nullptr;
  // Encoded words are converted from the charsets they name (--mime). The
  // line modes write a word's bytes as they are where the output takes
  // CP949 as it is, and convert them too where it does not (UTF-8).
  bool words_by_charset = false;
  // Where output held back past memory's bound goes (--mime: a message
  // whose header gives its body's size); nullptr keeps it in memory.
  const MakeSpill* make_spill = nullptr;
};

// What --mime did with the parts of the messages, as mail users count: a
// part may be decoded, then restored and converted too.
struct PartCounts {
  std::uint64_t text = 0;            // text parts written (changed or not)
  std::uint64_t quoted_printable = 0;  // decoded from Quoted-Printable
  std::uint64_t base64 = 0;          // decoded from Base64
  std::uint64_t shifted = 0;         // ISO-2022-KR, shifted to 8 bits
  std::uint64_t restored = 0;        // stripped Korean restored
  std::uint64_t converted = 0;       // into the output charset from another
  std::uint64_t as_they_are = 0;     // text with nothing to change
  std::uint64_t copied = 0;          // other parts, byte for byte
  std::uint64_t attachments = 0;     // among them, files that were sent
  std::uint64_t forced = 0;          // through a forced decoder, line by line
  // The charsets met, "label -> output" with the parts of each; past 32
  // labels the rest count as one.
  std::vector<std::pair<std::string, std::uint64_t>> charsets;

  PartCounts& operator+=(const PartCounts& other);
  // Counts a part of `label` written as `output`.
  void charset(const std::string& label, std::uint64_t parts = 1);
};

// What a run did, line by line.
struct FilterStats {
  std::uint64_t lines_read = 0;   // every line, continuation lines included
  std::uint64_t bytes_read = 0;
  std::uint64_t blank_lines = 0;  // written unchanged, never classified
  std::uint64_t joined_lines = 0;  // pulled into a line by soft line breaks
  // Lines by their final type, indexed by LineType.
  std::array<std::uint64_t, 7> lines_by_type{};
  // What tells whether the input was what the mode expects: lines that
  // declare MIME structure (MIME-Version, Content-Transfer-Encoding), seen
  // by the line filter; mail messages ("From " lines), whole header
  // blocks, and multiparts cut short (no closing boundary before the end
  // of their message), seen by the MIME reader.
  std::uint64_t mime_declarations = 0;
  std::uint64_t messages = 0;
  std::uint64_t header_blocks = 0;
  std::uint64_t cut_multiparts = 0;
  // Multiparts nested too deep to follow, copied as they are.
  std::uint64_t too_deep_multiparts = 0;
  // Messages held back whose bytes could not be read back from where they
  // were set aside: a failure of the output.
  std::uint64_t lost_held_bytes = 0;
  // Pieces of the input that could not be filtered for want of memory: a
  // failure of the run.
  std::uint64_t out_of_memory = 0;
  PartCounts parts;  // --mime

  FilterStats& operator+=(const FilterStats& other);
};

// True when every byte is a space, TAB, carriage return or line feed; an
// empty text is blank.
[[nodiscard]] bool is_blank_line(std::string_view text) noexcept;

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

  // Final type of the last line that was not blank.
  [[nodiscard]] LineType previous_type() const { return previous_type_; }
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
           (mode_.auto_nomsb ? stats_.lines_by_type[LINE_NOMSB] : 0);
  }
  // Writes the open line, whose last bytes are `rest`.
  void close_open_line(std::string_view rest, ByteSink& out);
  // Counts and writes a non-blank line of its final type.
  void write_judged(LineType type, std::string_view text, ByteSink& out);

  LineMode mode_;
  bool words_by_charset_;
  KsOutput ks_output_;
  TextOutput& output_;
  StrippedText& stripped_;
  ByteSink decoded_;  // one line's decoded bytes, before conversion
  LineType previous_type_ = LINE_PLAIN;
  bool continues_qp_ = false;
  bool by_masks_ = true;  // how filter_text takes its next piece
  // The open line: what of it is not written yet; whether some of it is;
  // whether more of it may be (no sign in it so far); where in held_ the
  // last byte outside the Base64 alphabet before any sign stands; whether
  // it declares MIME structure, judged by its start.
  ByteBuffer held_;
  bool open_ = false;
  bool streamed_ = false;
  bool streamed_text_ = false;  // what is written of it is not all blanks
  bool may_stream_ = false;
  std::size_t last_cut_ = 0;
  bool open_declares_ = false;
  FilterStats stats_;
};

// Runs the filter over every line of `lines`, until they end or the sink's
// drain fails, and returns what it did.
FilterStats filter_lines(LineSource& lines, const FilterOptions& options, ByteSink& out);

}  // namespace ksmend

#endif
