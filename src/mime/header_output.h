#ifndef KSMEND_MIME_HEADER_OUTPUT_H
#define KSMEND_MIME_HEADER_OUTPUT_H

#include <string>
#include <string_view>

#include "charset/iconv_handle.h"
#include "common/byte_sink.h"

namespace ksmend {

// Header lines for the default output charset (CP949): each encoded word
// decoded and written as CP949 (from EUC-KR and its aliases as it is, from
// ISO-2022-KR shifted, from any other charset through iconv(3)); a word
// whose text has no CP949 form stays encoded. White space between two
// adjacent encoded words is dropped (RFC 2047).
class Cp949HeaderWords {
 public:
  void write_header_line(std::string_view line, ByteSink& out);

  // Appends the word's text in CP949; false, having written nothing, when
  // it has no CP949 form.
  bool to_cp949(std::string_view charset, std::string_view bytes, ByteSink& out);

 private:
  ByteSink scratch_;
  CachedIconv iconv_{"CP949"};
};

}  // namespace ksmend

#endif
