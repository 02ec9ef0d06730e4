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

  [[nodiscard]] bool converts() const override { return true; }

  // Each line is written once it is complete ('\n' included), converted
  // from its charset. An unfinished line waits for the next piece; past
  // `longest_pending` bytes it is written up to its last ASCII byte, so
  // that memory stays bounded.
  void write(std::string_view bytes, TextCharset charset, ByteSink& out) override;
  void finish_line(ByteSink& out) override;
  // Each encoded word from its own charset (a word in a charset that is
  // unknown, or whose bytes do not fit it, as its decoded bytes), the
  // white space between two adjacent words dropped, the rest of the line
  // as a guessed line. The unfinished line before it is written first.
  void write_header_line(std::string_view line, ByteSink& out) override;
  std::string_view convert_named(std::string_view charset, std::string_view bytes,
                                 ByteSink& out) override;

  // One complete line, converted from its charset.
  void write_line(std::string_view line, TextCharset charset, ByteSink& out);

  static constexpr std::size_t longest_pending = std::size_t{64} << 10;

  [[nodiscard]] const Cp949Table& cp949() const { return cp949_; }

 private:
  Cp949Table cp949_;
  ByteSink pending_;  // the unfinished output line
  TextCharset pending_charset_;
  ByteSink word_;     // a word's decoded bytes
  ByteSink shifted_;  // ISO-2022-KR shifted to CP949
  CachedIconv iconv_{"UTF-8"};
};

}  // namespace ksmend

#endif
