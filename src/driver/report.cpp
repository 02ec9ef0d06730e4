/*
 * Escapes names for display and writes one-line messages to standard error. report() escapes the
 * name only; the message goes out as given, so foreign text in it must be escaped by the caller.
 */
#include "driver/report.h"

#include <string>

#include "charset/utf8.h"
#include "run/fd_io.h"

namespace ksmend {

void report(std::string_view name, std::string_view message) {
  std::string text = shown_name(name);
  text.append(": ").append(message).push_back('\n');
  (void)write_all(2, text);
}

std::string shown_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // Always three digits, so a digit that follows in the name stays apart: ESC (27) becomes \033.
  const auto octal = [&out](unsigned char c) {
    out.push_back('\\');
    out.push_back(static_cast<char>('0' + (c >> 6U)));
    out.push_back(static_cast<char>('0' + ((c >> 3U) & 7U)));
    out.push_back(static_cast<char>('0' + (c & 7U)));
  };
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      // A whole UTF-8 character is shown as it is; any other such byte
      // is escaped.
      const std::size_t length = utf8_length(name.substr(i));
      // Length 0 means no whole character starts here: one byte is escaped and the next is tried
      // afresh, so 0xB0 before "A" gives \260A.
      if (length > 0) {
        out.append(name.substr(i, length));
        i += length;
        continue;
      }
      octal(c);
    } else if (c == '\\') {
      out.append("\\\\");
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c < 0x20 || c == 0x7f) {
      octal(c);
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  return out;
}

}  // namespace ksmend
