/*
 * Builds the whole line in one string first, so that a single write_all call sends it.
 */
#include "driver/report.h"

#include <string>

#include "run/fd_io.h"

namespace ksmend {

void report(std::string_view name, std::string_view message) {
  std::string text;
  text.reserve(name.size() + message.size() + 3);
  text.append(name).append(": ").append(message).push_back('\n');
  (void)write_all(2, text);
}

}  // namespace ksmend
