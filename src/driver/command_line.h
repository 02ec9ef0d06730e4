#ifndef KSMEND_DRIVER_COMMAND_LINE_H
#define KSMEND_DRIVER_COMMAND_LINE_H

#include <string_view>

#include "common/line_type.h"

namespace ksmend {

// The decoder that every line is forced through, if any.
enum class ForcedMode { none, iso, nomsb, qp, base64 };

// Everything the command line decides, and the two open streams. Written
// while starting up, read-only afterwards.
struct ProgramState {
  const char* input_path = nullptr;   // nullptr: standard input
  const char* output_path = nullptr;  // nullptr: standard output
  ForcedMode forced_mode = ForcedMode::none;
  bool auto_nomsb = false;
  int input_stream = 0;   // file descriptor
  int output_stream = 1;  // file descriptor
};

enum class CommandLine { accepted, rejected, show_usage, show_version };

// Reads the arguments after the program name into `state`. A rejected
// command line may leave `state` partly set.
[[nodiscard]] CommandLine parse_command_line(int argc, const char* const* argv,
                                             ProgramState& state);

// The LineType every line is forced to, or LINE_PLAIN when none is.
[[nodiscard]] LineType forced_line_type(ForcedMode mode) noexcept;

extern const std::string_view usage_text;
extern const std::string_view version_text;

// Writes the usage text to standard output; false when that write failed.
bool print_usage();

}  // namespace ksmend

#endif
