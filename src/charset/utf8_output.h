#ifndef KSMEND_CHARSET_UTF8_OUTPUT_H
#define KSMEND_CHARSET_UTF8_OUTPUT_H

#include <cstddef>
#include <string_view>

#include "charset/cp949.h"
#include "charset/iconv_handle.h"
#include "charset/text_output.h"
#include "common/byte_sink.h"

namespace ksmend {

// UTF-8 output. It converts lines of the output, which are not always
// those of the input: a Base64 line may end inside a character that the
// next one finishes. Bytes that fit no charset are written unchanged:
// nothing is ever lost or replaced.
class Utf8Output final : public TextOutput {
 public:
  explicit Utf8Output(Cp949Table table);

  [[nodiscard]] Charset charset() const override { return utf8_charset; }
  [[nodiscard]] bool writes_as_is(Charset from) const override {
    return from.kind == Charset::utf8;
  }
  [[nodiscard]] bool writes_otherwise(std::string_view line, Charset from) const override;

  // Each line is written once it is complete ('\n' included), converted
  // from its charset. An unfinished line waits for the next piece; past
  // `longest_pending` bytes it is written up to its last whole character,
  // so that memory stays bounded and no byte is looked at twice.
  void write(std::string_view bytes, Charset from, ByteSink& out) override;
  void finish_line(ByteSink& out) override;
  bool convert(std::string_view bytes, Charset from, ByteSink& out) override;

  // One complete line, converted from its charset.
  void write_line(std::string_view line, Charset from, ByteSink& out);

  static constexpr std::size_t longest_pending = std::size_t{64} << 10;

  [[nodiscard]] const Cp949Table& cp949() const { return cp949_; }

 private:
  // Whole lines, each as write_line() writes it, runs of lines at once.
  void write_lines(std::string_view lines, Charset from, ByteSink& out);
  // Writes the pending line up to a place where a character ends.
  void write_pending_part(ByteSink& out);

  Cp949Table cp949_;
  ByteSink pending_;  // the unfinished output line
  ByteSink scratch_;  // a piece converted before it is known to fit
  Charset pending_charset_;
  CachedIconv iconv_{"UTF-8"};
};

}  // namespace ksmend

#endif
