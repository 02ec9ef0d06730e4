#ifndef KSMEND_RUN_CHUNKS_H
#define KSMEND_RUN_CHUNKS_H

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "common/byte_source.h"

namespace ksmend {

// Where an input may be cut so that the pieces, each filtered from a fresh
// start, give the output of the whole: nothing the filter carries from one
// line to the next may cross a cut.
struct ChunkCut {
  // Only before a line that starts a message after an empty line, but
  // the first line, and only in an input whose first line starts one:
  // every MIME structure ends with its message, a soft break takes the
  // empty line, and the empty line ends any output line. Otherwise before
  // any line after one that ends in no soft break, as far as these allow:
  bool messages = true;
  // The line after is one the classifier judges alone: neither blank nor
  // a short line that may be Base64, which is Base64 only after another.
  bool before_text = false;
  // The line before is not shaped like Base64: the UTF-8 output holds a
  // line until its line end, which a Base64 line's bytes may lack.
  bool after_text = false;
};

// How a folder is cut for threads: chunks of at least `chunk_size` bytes
// at cuts, and a stretch with no cut in `largest` bytes filtered as it is
// read.
struct ChunkLimits {
  std::size_t chunk_size = std::size_t{256} << 10;
  std::size_t largest = std::size_t{1} << 20;
  ChunkCut cut;
};

// Cuts the input into chunks at the cuts its ChunkCut allows, so that the
// chunks can be filtered apart, each from a fresh start, with the output
// of the whole.
//
// The input is read in large blocks and searched for cuts only past each
// chunk's first `chunk_size` bytes, never split into lines here. A chunk
// is at least `chunk_size` bytes (but the last) and ends right before a
// cut. Where no cut comes within `largest` bytes, the stretch is handed
// out as whole lines instead, so that memory never follows the size of a
// message.
class ChunkReader {
 public:
  ChunkReader(ByteSource& input, ChunkLimits limits);

  enum class Kind {
    chunk,    // `chunk` holds whole lines up to a boundary or the end
    outsize,  // `chunk` holds the whole lines of an outsize stretch so far
              // (maybe none): the rest comes from stream_line(), until it
              // returns false
    end,      // nothing is left
  };
  Kind next(ByteBuffer& chunk);

  // The lines of an outsize stretch after what next() handed out, up to
  // the next cut (which begins the next chunk) or the end.
  bool stream_line(std::string_view& line);
  // stream_line, or the bytes so far of a line longer than `largest`, with
  // `open` set: the rest of it comes in the next calls.
  bool stream_text(std::string_view& text, bool& open);

 private:
  // Reads up to `want` more bytes; false at the end of the input.
  bool fill(std::size_t want);
  // How much the next read for a chunk asks for.
  [[nodiscard]] std::size_t read_size() const;
  enum class Answer { no, yes, unread };
  // Whether a chunk may start with the line at `at`; unread until enough
  // of it is read.
  [[nodiscard]] Answer may_start_at(std::size_t at);
  // Whether a chunk may end with the line whose '\n' is at `line_end`.
  bool may_end_at(std::size_t line_end);
  // Whether a chunk may end with this line.
  [[nodiscard]] bool may_end_with(std::string_view line) const;
  // The same for a line handed out in pieces, whose last bytes are `rest`.
  [[nodiscard]] bool may_end_with_rest(std::string_view rest) const;
  // stream_line and stream_text; open pieces only where `open` is given.
  bool stream(std::string_view& line, bool* open);
  // The first cut at or after searched_, or npos; searched_ moves on past
  // every place judged.
  std::size_t find_cut();
  // The byte `back` places before `at`, or 0 before the buffer.
  [[nodiscard]] char before(std::size_t at, std::size_t back) const;
  // The buffer's first `cut` bytes are gone: the places move down.
  void forget_front(std::size_t cut);
  void drop_handed_out();
  // Hands out the chunk up to the cut without copying it.
  void hand_out_to(std::size_t cut, ByteBuffer& chunk);
  // The last '\n' at or after the position, or npos.
  std::size_t last_newline();

  ByteSource& input_;
  std::size_t chunk_size_;
  std::size_t largest_;
  ChunkCut cut_;
  ByteBuffer buffer_;
  std::size_t position_ = 0;  // the first byte not handed out
  std::size_t searched_ = 0;  // no cut in [position_ + chunk_size_, searched_)
  // may_end_at's last answer, for the line ending here (a long line is
  // judged once, however many blocks its successor takes).
  std::size_t judged_end_ = std::string::npos;
  bool judged_may_end_ = false;
  bool streamed_may_end_ = false;  // a chunk may end with the last line streamed
  // What may_end_with asks of a line handed out in pieces, so far: whether
  // one is open, all of it blank, shaped like Base64, and its last byte.
  bool line_open_ = false;
  bool open_blank_ = false;
  bool open_shaped_ = false;
  char open_last_ = 0;
  std::size_t newline_scanned_ = 0;  // last_newline_ is the last '\n' before this
  std::size_t last_newline_ = std::string::npos;
  bool at_input_start_ = true;  // buffer_[0] is the first byte of the input
  // Whether the input's first line starts a message, once asked.
  std::optional<bool> starts_as_mbox_;
  bool ended_ = false;
  bool streaming_ = false;
  // The bytes before buffer_[0] (NUL before the input), for before().
  std::array<char, 3> history_{};
};

}  // namespace ksmend

#endif
