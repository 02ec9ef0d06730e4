#ifndef KSMEND_MIME_HTML_META_H
#define KSMEND_MIME_HTML_META_H

#include <optional>
#include <string>
#include <string_view>

#include "common/byte_sink.h"

namespace ksmend {

// The line with the charset that its first <meta ... charset=...> names
// replaced by `charset`, or nullopt when no <meta> of the line names one
// before the head ends. `head_ended` is set when the line reaches "</head"
// or "<body": no <meta> after that counts.
[[nodiscard]] std::optional<std::string> with_meta_charset(std::string_view line,
                                                           std::string_view charset,
                                                           bool& head_ended);

// The stage of an HTML part whose charset changes, on its written bytes:
// it holds them line by line until the first <meta> that names a charset
// is rewritten or the head ends, then passes everything on as it comes.
class HtmlMetaCharset {
 public:
  // Starts a part; an empty charset passes everything on.
  void start(std::string_view charset);
  void write(std::string_view bytes, ByteSink& out);
  // Writes a line still held, at the end of the part.
  void finish(ByteSink& out);

 private:
  void pass_line(std::string_view line, ByteSink& out);

  std::string charset_;
  bool looking_ = false;
  std::string line_;  // the unfinished line while looking
};

}  // namespace ksmend

#endif
