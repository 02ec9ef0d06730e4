#ifndef KSMEND_DRIVER_COMMAND_LINE_H
#define KSMEND_DRIVER_COMMAND_LINE_H

#include <optional>
#include <string>
#include <string_view>

#include "run/options.h"

namespace ksmend {

enum class CommandLine { accepted, rejected, show_usage, show_version };

struct ParsedCommandLine {
  CommandLine result = CommandLine::accepted;
  Options options;  // meaningful when accepted
  std::string error;  // when rejected: what was wrong, for a person
};

// Reads the arguments after the program name. Does no I/O.
[[nodiscard]] ParsedCommandLine parse_command_line(int argc, const char* const* argv);

// The usage text, as printed for a rejected command line.
extern const std::string_view usage_text;
// What --help prints: every option, grouped, with examples.
extern const std::string_view help_text;
// What --version prints.
extern const std::string_view version_text;

}  // namespace ksmend

#endif
