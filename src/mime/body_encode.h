#ifndef KSMEND_MIME_BODY_ENCODE_H
#define KSMEND_MIME_BODY_ENCODE_H

#include <cstddef>
#include <string_view>

#include "common/byte_sink.h"

namespace ksmend {

// Writes a body as Quoted-Printable (RFC 2045), as the bytes come: lines
// of at most 76 bytes, the payload's own line ends ("\n" or "\r\n") as
// hard breaks, soft breaks with `soft_end` where a line would be longer;
// '=', control bytes (a lone CR among them), 8-bit bytes and a blank
// before a line end as "=XX", and an 'F' that begins a written line too,
// so that no mbox reader takes a line of it for a message's start. The
// same payload always gives the same lines, so that what it writes reads
// back to itself. Memory does not follow the length of a line.
class QpBodyEncoder {
 public:
  explicit QpBodyEncoder(std::string_view soft_end = "\n") : soft_end_(soft_end) {}

  // Bytes of the payload, in pieces of any size.
  void add(std::string_view bytes, ByteSink& out);
  // The payload ends. With `end_line`, a last line without a line end of
  // its own gets a soft break: for a body that a line end of the framing
  // follows (the empty line before the next mbox message).
  void finish(bool end_line, ByteSink& out);

 private:
  // Writes `token` (a byte or its escape), breaking the line first if it
  // would pass the width.
  void put(std::string_view token, ByteSink& out);
  void put_byte(unsigned char c, ByteSink& out);
  // One byte of the payload, whatever it is.
  void add_byte(char ch, ByteSink& out);
  void put_pending_blank(ByteSink& out);
  // A hard line break, after the blank before it, escaped.
  void end_line_with(std::string_view end, ByteSink& out);

  std::string_view soft_end_;
  std::size_t column_ = 0;
  char pending_blank_ = 0;  // a blank that is escaped if a line end follows
  bool pending_cr_ = false;  // a CR that may begin a CR LF
};

}  // namespace ksmend

#endif
