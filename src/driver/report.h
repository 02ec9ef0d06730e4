#ifndef KSMEND_DRIVER_REPORT_H
#define KSMEND_DRIVER_REPORT_H

#include <string_view>

namespace ksmend {

// Writes "name: message\n" to standard error, as perror(3) does.
void report(std::string_view name, std::string_view message);

}  // namespace ksmend

#endif
