#ifndef KSMEND_DRIVER_REPORT_H
#define KSMEND_DRIVER_REPORT_H

#include <string>
#include <string_view>

namespace ksmend {

// Writes "name: message\n" to standard error, as perror(3) does, the
// name shown as shown_name() shows it.
void report(std::string_view name, std::string_view message);

// A name from a file system or a command line as it is shown: control
// bytes, bytes that are no UTF-8 and backslashes escaped as ls -b escapes
// them, so that no name can forge a line or reach the terminal as a
// command.
[[nodiscard]] std::string shown_name(std::string_view name);

}  // namespace ksmend

#endif
