#ifndef KSMEND_MIME_PART_OUTPUT_H
#define KSMEND_MIME_PART_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "common/byte_sink.h"
#include "common/stats.h"
#include "mime/body_encode.h"
#include "mime/header_block.h"
#include "mime/header_writer.h"
#include "mime/html_meta.h"

namespace ksmend {

// How a part's body ends, which says whose its last line end is.
enum class BodyEnd {
  boundary,  // a boundary follows: the last line end is the boundary's
  framing,   // the next mbox message follows, or the input ends, after the
             // empty line that ends this message: that line is the mbox's
  input,     // the input ends without an empty line: nothing is framing
};

// A text part on its way out, after the output charset: its body is held
// until the part ends, then written with the header block that says what
// it is. 8bit where that carries the text as it is; Quoted-Printable
// where it cannot: a line made longer than 998 bytes (RFC 5322; a line
// that came that long goes as it came), a part larger than the window it
// is held in. A body all ASCII keeps the label
// it had. In an mbox, a line written otherwise than it came that begins
// "From " (after any '>') gets one more '>' (mboxrd), so that no reader
// takes it for a message's start.
class PartOutput final : private ByteDrain {
 public:
  explicit PartOutput(HeaderWriter& headers);
  PartOutput(const PartOutput&) = delete;
  PartOutput& operator=(const PartOutput&) = delete;
  PartOutput(PartOutput&&) = delete;
  PartOutput& operator=(PartOutput&&) = delete;
  ~PartOutput() override = default;

  struct Start {
    const HeaderBlock* block = nullptr;  // valid until finish()
    HeaderChanges changes;
    std::string charset;       // the new label (changes.charset views it)
    bool rewrite_meta = false;  // an HTML part's <meta> says the new label
    bool mbox = false;          // the output is an mbox: quote "From " lines
    bool every_line_decoded = false;  // every line of it was transfer-decoded
    // Where the part is counted: its label as it came ("" for none), and
    // whether it was decoded, shifted or restored on the way.
    PartCounts* counts = nullptr;
    std::string declared;
    bool changed = false;
  };
  // A new part; the header goes to `head`, the body to `body`.
  void start(Start what, ByteSink& head, ByteSink& body);
  // Where the body is written.
  ByteSink& sink() { return sink_; }
  // Line `line` of the body (from 0) was written otherwise than it came,
  // and begins "From " after any '>': where it is written 8bit in an mbox,
  // it is quoted. Lines are marked in order.
  void mark_changed(std::uint64_t line);
  // Line `line` of a body not transfer-encoded came longer than the limit:
  // it may go as long as it came. Lines are marked in order.
  void mark_long(std::uint64_t line);
  // The body is written; its last `tail` bytes are a line end of the
  // framing (the boundary's, or the mbox's empty line), as `end` says.
  void finish(BodyEnd end, std::size_t tail);

  // Bytes held at most before the part is written as it comes.
  static constexpr std::size_t window = std::size_t{4} << 20;
  static constexpr std::size_t longest_line = 998;

 private:
  bool drain(std::string_view bytes) override;
  // Counts the part, its label kept or not.
  void count(bool kept_label);
  // Writes the header for the transfer encoding chosen.
  void write_header(bool quoted_printable, bool keep_label);
  // The held body, 8bit: the payload, a line end it lacks, the framing.
  void write_held_8bit(std::string_view payload, std::string_view added_end,
                       std::string_view tail);
  // Payload bytes on their way to the Quoted-Printable encoder.
  void encode(std::string_view bytes);
  // Whether held line `index` is quoted; asked in order of the lines,
  // after rewind_marks().
  bool is_quoted(std::string_view line, std::uint64_t index);
  void rewind_marks() { next_mark_ = 0; }

  HeaderWriter& headers_;
  Start part_;
  ByteSink* head_ = nullptr;
  ByteSink* body_ = nullptr;
  ByteSink sink_;
  ByteBuffer held_;
  bool streaming_ = false;  // decided: written as it comes, Quoted-Printable
  std::string last_bytes_;  // held back while streaming: they may be framing
  std::string counted_label_;  // "declared -> written", counted for the statistics
  std::vector<std::uint64_t> changed_;  // marked lines, in order
  std::size_t next_mark_ = 0;
  std::vector<std::uint64_t> came_long_;  // lines that came over the limit, in order
  HtmlMetaCharset meta_;
  ByteSink metaed_;
  QpBodyEncoder qp_;
};

}  // namespace ksmend

#endif
