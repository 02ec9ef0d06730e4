#ifndef KSMEND_LINE_LOOP_LINE_PIECES_H
#define KSMEND_LINE_LOOP_LINE_PIECES_H

#include <cstddef>
#include <optional>
#include <string_view>

#include "charset/text_output.h"
#include "common/byte_buffer.h"
#include "common/byte_sink.h"
#include "common/line_type.h"
#include "decode/decode.h"
#include "nomsb/restorer.h"

namespace ksmend {

// A line longer than memory should hold is judged by its first bytes, this
// many of them, read as a line of their own; a line up to this long is
// judged whole, as any other.
inline constexpr std::size_t line_window = std::size_t{1} << 20;

// A line of a settled type, decoded as its pieces come. Each piece is
// decoded up to the last place where what follows cannot change what goes
// before (the rest of an escape, a Base64 quad, a shift, a byte pair); the
// bytes after it wait for the next piece. So the pieces write what the
// line's decoder writes for the whole line, byte for byte, for every type
// but two: stripped text under the model, read a stretch of words at a
// time, and encoded words, decoded a stretch of them at a time.
class LinePieces {
 public:
  explicit LinePieces(NomsbText& nomsb) : nomsb_(nomsb), rules_(&nomsb == &nomsb_text_rules()) {}

  // `words_output`: where encoded words are converted to (the output
  // charset), or nullptr to decode them in place.
  void start(LineType type, TextOutput* words_output = nullptr);
  void write(std::string_view piece, ByteSink& out);
  // The line's last bytes, its line end among them; true where it ends in
  // a Quoted-Printable soft line break.
  bool finish(std::string_view rest, ByteSink& out);

 private:
  // Decodes the first `length` bytes of the held text.
  void decode(std::size_t length, ByteSink& out);
  // Where the held text can be cut: everything before it decodes alike
  // whatever comes after.
  [[nodiscard]] std::size_t cut() const;

  NomsbText& nomsb_;
  // Stripped text is restored by the byte-pair rules, which read a pair
  // at a time (exact across a cut), not by the model.
  bool rules_;
  // Words converted to the output: one writer for the line, which judges
  // its own text by the window and joins words across a cut.
  std::optional<HeaderWordsWriter> words_;
  bool words_started_ = false;
  LineType type_ = LINE_PLAIN;
  ByteBuffer held_;          // the bytes past the last cut, then the piece
  bool data_ended_ = false;  // Base64: a zero byte ended the output
};

}  // namespace ksmend

#endif
