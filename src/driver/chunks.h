#ifndef KSMEND_DRIVER_CHUNKS_H
#define KSMEND_DRIVER_CHUNKS_H

#include <cstddef>
#include <string>
#include <string_view>

#include "common/line_source.h"

namespace ksmend {

// Whether a line starts a mail message: "From " after an empty line (or at
// the start of the input). No decoder carries anything across one: a
// Base64 block, a Quoted-Printable soft break (which takes the empty line),
// a pending UTF-8 line and every MIME structure end before it. So the input
// can be cut there into pieces that are filtered apart, each from a fresh
// start, with the output of the whole.
class MessageBoundaries {
 public:
  // Call for every line in order; true when this line starts a message
  // that is not the first line of the input.
  bool at_boundary(std::string_view line) {
    const bool boundary = after_empty_ && !first_ && line.starts_with("From ");
    after_empty_ = line == "\n" || line == "\r\n";
    first_ = false;
    return boundary;
  }

 private:
  bool after_empty_ = true;
  bool first_ = true;
};

// Cuts the lines of a source into chunks that end right before a message
// boundary: each of at least `chunk_size` bytes (but the last), and of at
// most `largest` bytes, beyond which the lines of an outsize message are
// handed out one by one instead, so that memory never follows the size of
// a message.
class ChunkReader {
 public:
  ChunkReader(LineSource& lines, std::size_t chunk_size, std::size_t largest)
      : lines_(lines), chunk_size_(chunk_size), largest_(largest) {}

  enum class Kind {
    chunk,     // `chunk` holds whole lines up to a boundary or the end
    outsize,   // `chunk` holds the start of an outsize stretch: the rest of
               // it comes from stream_line(), until that returns false
    end,       // nothing is left
  };
  Kind next(std::string& chunk);

  // The lines of an outsize stretch after its start, up to the next
  // boundary (which begins the next chunk) or the end of the input.
  bool stream_line(std::string_view& line);

 private:
  LineSource& lines_;
  std::size_t chunk_size_;
  std::size_t largest_;
  MessageBoundaries boundaries_;
  std::string carried_;  // a boundary line read already: it starts the next chunk
  bool has_carried_ = false;
  bool ended_ = false;
};

}  // namespace ksmend

#endif
