#ifndef KSMEND_MIME_HEADER_VALUES_H
#define KSMEND_MIME_HEADER_VALUES_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// True when the two names are equal without regard to ASCII case.
[[nodiscard]] bool same_name(std::string_view a, std::string_view b);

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
