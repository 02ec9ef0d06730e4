#ifndef KSMEND_DRIVER_LINE_LOOP_H
#define KSMEND_DRIVER_LINE_LOOP_H

#include <string_view>

#include "common/byte_sink.h"
#include "common/line_source.h"
#include "common/line_type.h"

namespace ksmend {

// True when every byte is a space, TAB, carriage return or line feed; an
// empty text is blank.
[[nodiscard]] bool is_blank_line(std::string_view text) noexcept;

// Copies the text unchanged.
void write_line(std::string_view text, ByteSink& out);

// Hands the text to the decoder of its type. A Quoted-Printable line may
// pull continuation lines from `more`.
void dispatch_line(LineType type, std::string_view text, LineSource& more,
                   ByteSink& out);

// Settles the final type of each line from the classifier, the forced type,
// -a and the line before, and writes the line through its decoder.
class LineLoop {
 public:
  LineLoop(LineType forced, bool auto_nomsb) : forced_(forced), auto_nomsb_(auto_nomsb) {}

  void filter_line(std::string_view text, LineSource& more, ByteSink& out);

  // Final type of the last line that was not blank.
  [[nodiscard]] LineType previous_type() const { return previous_type_; }

 private:
  LineType forced_;
  bool auto_nomsb_;
  LineType previous_type_ = LINE_PLAIN;
};

// Runs the whole filter over every line of `lines`.
void filter_lines(LineSource& lines, LineType forced, bool auto_nomsb, ByteSink& out);

}  // namespace ksmend

#endif
