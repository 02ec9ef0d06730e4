#ifndef KSMEND_MIME_BODY_DECODE_H
#define KSMEND_MIME_BODY_DECODE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_sink.h"
#include "common/char_class.h"

namespace ksmend {

// A line of a Quoted-Printable body: its text, without the line end, the
// blanks before it (transport padding) and a soft line break ('=' last),
// and whether it had that break.
struct QpBodyLine {
  std::string_view text;
  bool soft_break = false;
};
[[nodiscard]] QpBodyLine read_qp_body_line(std::string_view line);

// A Quoted-Printable body (RFC 2045), a line at a time: blanks before the
// line end are transport padding; '=' at the end is a soft line break,
// before LF or CR LF; "=XX" in either case of hex digits is a byte; any
// other '=' is itself. The line end of a hard line break is held back
// until the next line comes, so that the part's last one can be left to
// the boundary after it.
class QpBodyDecoder {
 public:
  // Returns true when the line ends in a soft line break.
  bool add(std::string_view line, ByteSink& out);
  // A piece of a line too long to hold, whose rest comes next (to add(),
  // or in more pieces): what may end it (an escape's start, blanks) waits
  // for what follows.
  void add_piece(std::string_view piece, ByteSink& out);
  // The part ends at a boundary (whose line end was the last line's) or
  // at the end of the message (where the last line end is the part's).
  void finish(bool at_boundary, ByteSink& out);

 private:
  std::string_view held_end_;  // a literal, "\n" or "\r\n"
  std::string piece_end_;      // the end of a piece, waiting for the rest of its line
};

// A Base64 body (RFC 2045) across lines: characters outside the alphabet
// are ignored, '=' ends the data.
class Base64BodyDecoder {
 public:
  void add(std::string_view line, ByteSink& out);
  void finish(ByteSink& out);

  // Whether a line can be part of a Base64 body: the alphabet, '=' and
  // blanks only.
  [[nodiscard]] static bool is_base64_line(std::string_view line);

 private:
  std::uint32_t bits_ = 0;
  int count_ = 0;  // 6-bit groups in bits_
  bool ended_ = false;
};

// The first lines of a Quoted-Printable or Base64 body as its plan
// decoded them, handed on so that the body does not decode them again:
// what each line gave, and the decoders as they stand after the last.
struct DecodedStart {
  struct Line {
    std::size_t end = 0;      // of what it gave, in `bytes`
    bool soft_break = false;  // Quoted-Printable: it ended in a soft line break
  };
  std::string bytes;  // the lines' bytes first, then whatever else the plan decoded
  std::vector<Line> lines;
  QpBodyDecoder qp;
  Base64BodyDecoder base64;
};

}  // namespace ksmend

#endif
