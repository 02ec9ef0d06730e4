/*
 * Appends Korean or undeclared text unchecked and sends the rest through the cached iconv
 * descriptor, whose failure leaves `out` untouched.
 */
#include "charset/text_output.h"


namespace ksmend {

bool KsOutput::convert(std::string_view bytes, Charset from, ByteSink& out) {
  switch (from.kind) {
    case Charset::none:
    case Charset::us_ascii:
    case Charset::cp949:
    case Charset::iso2022kr:
      out.append(bytes);
      return true;
    case Charset::utf8:
      return iconv_.convert("UTF-8", bytes, out);
    case Charset::latin1:
    case Charset::other:
      // The declared name is passed on, so windows-1252 is not read as iso-8859-1.
      return iconv_.convert(from.name, bytes, out);
    case Charset::unknown:
      break;
  }
  return false;
}

}  // namespace ksmend
