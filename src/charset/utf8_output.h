#ifndef KSMEND_CHARSET_UTF8_OUTPUT_H
#define KSMEND_CHARSET_UTF8_OUTPUT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "charset/cp949.h"
#include "charset/iconv_handle.h"
#include "common/byte_sink.h"

namespace ksmend {

// The stage that turns what the decoders write into UTF-8. It works on the
// lines of the output, which are not always those of the input: a Base64
// line may end inside a character that the next one finishes. Bytes that
// fit no charset are written unchanged: nothing is ever lost or replaced.
class Utf8Output {
 public:
  explicit Utf8Output(Cp949Table table);

  // Decoded output, in pieces of any size. Each line of it is written once
  // it is complete ('\n' included): unchanged when it is valid UTF-8
  // already (folders mix old and new mail), converted from CP949
  // otherwise. An unfinished line waits for the next piece; past
  // `longest_pending` bytes it is written up to its last ASCII byte, so
  // that memory stays bounded.
  void write(std::string_view decoded, ByteSink& out);

  // Writes the unfinished line, as a line: before a header line, and at
  // the end of the output.
  void finish_line(ByteSink& out);

  // One line by the same rule, written at once.
  void write_line(std::string_view line, ByteSink& out) const;

  static constexpr std::size_t longest_pending = std::size_t{64} << 10;

  // Bytes that declare their charset (an encoded word's text): converted
  // from that charset; unchanged when it is unknown or they do not fit it.
  void write_text(std::string_view charset, std::string_view bytes, ByteSink& out);

  // A header line with encoded words: each word decoded and converted from
  // its own charset, the white space between two adjacent words dropped,
  // the rest of the line handled as write_line would. The unfinished line
  // before it is written first.
  void write_header_line(std::string_view line, ByteSink& out);

  [[nodiscard]] const Cp949Table& cp949() const { return cp949_; }

 private:
  Cp949Table cp949_;
  ByteSink pending_;  // the unfinished output line
  ByteSink scratch_;  // a word's decoded bytes
  ByteSink shifted_;  // an ISO-2022-KR word shifted to CP949
  CachedIconv iconv_{"UTF-8"};
};

}  // namespace ksmend

#endif
