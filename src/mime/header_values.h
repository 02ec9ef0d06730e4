#ifndef KSMEND_MIME_HEADER_VALUES_H
#define KSMEND_MIME_HEADER_VALUES_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ascii_case.h"

namespace ksmend {

// A Content-Type value: type/subtype and parameters (RFC 2045), with
// comments, quoted strings and RFC 2231 continuations ("boundary*0=") and
// charsets ("charset*=utf-8''x"). Names are lower case; values as given.
struct ContentType {
  std::string type;     // "text"; empty when the value has none
  std::string subtype;  // "plain"
  std::vector<std::pair<std::string, std::string>> parameters;

  [[nodiscard]] std::string_view parameter(std::string_view name) const;
  [[nodiscard]] bool has_parameter(std::string_view name) const;
};

[[nodiscard]] ContentType parse_content_type(std::string_view value);

enum class TransferEncoding { none, seven_bit, eight_bit, binary, quoted_printable, base64, other };

// A Content-Transfer-Encoding value, any case, comments and blanks allowed.
[[nodiscard]] TransferEncoding parse_transfer_encoding(std::string_view value);

// Whether a Content-Disposition value says "attachment" (any case,
// comments and blanks allowed).
[[nodiscard]] bool is_attachment_disposition(std::string_view value);

// A parameter of a structured field ("; name=value"), where it stands.
struct Parameter {
  std::string name;       // lower case, RFC 2231 marks kept: "charset", "boundary*1"
  std::string value;      // unquoted
  std::size_t semicolon = 0;  // the ';' before it, in the text read
  std::size_t begin = 0;  // its name's first byte
  std::size_t end = 0;    // the byte after its value
  [[nodiscard]] std::string_view base() const {
    return std::string_view(name).substr(0, name.find('*'));
  }
};

// The parameters of a structured field (its name and all its lines): every
// "; name=value" after the value's first word (Content-Type,
// Content-Disposition).
[[nodiscard]] std::vector<Parameter> field_parameters(std::string_view field_text);

// The field's text with the parameter `base` (all of its RFC 2231 pieces)
// replaced by `replacement`, such as "charset=utf-8", or with it added at
// the end of the field; everything else stays as it was written.
[[nodiscard]] std::string with_parameter(std::string_view field_text, std::string_view base,
                                         std::string_view replacement);

// A field of a header block: its name and its value with the line ends of
// folding removed (the blank that begins a continuation line is kept).
struct HeaderField {
  std::string_view name;
  std::string value;
};

// Splits a header field's text (all its lines) into name and value; the
// name is empty when the text is no field.
[[nodiscard]] HeaderField parse_header_field(std::string_view text);

}  // namespace ksmend

#endif
