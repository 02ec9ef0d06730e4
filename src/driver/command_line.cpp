#include "driver/command_line.h"

#include <cstring>

#include "driver/fd_io.h"

namespace ksmend {

using namespace std::string_view_literals;

const std::string_view usage_text =
    "\nksmend v0.3: Decodes a NoMSB/QP/B64/ISO Korean/English folder"
    " to a KS folder.\n"
    "   QP: Quoted Printable, B64: Base64, ISO: ISO-2022-KR\n"
    "   NoMSB: MSB(8th bit) stripped KSC-5601, KS: KSC-5601\n"
    "ksmend [ -<7|a|b|i|q> ] [ input ] [ output ]\n"
    "   input : NoMSB/QP/B64/ISO Korean/English folder"
    "(default: standard input)\n"
    "   output: KSC-5601 file(default: standard output)\n"
    "   option:\n"
    "      (none): automatic decoding except KS-NoMSB\n"
    "        -7  : force KS-NoMSB restore\n"
    "        -a  : force automatic decoding with KS-NoMSB restore\n"
    "        -b  : force Base64 decoding\n"
    "        -i  : force ISO-2022-KR decoding\n"
    "        -q  : force Quoted-Printable decoding\n\n"sv;

const std::string_view version_text = "ksmend 0.3\n"sv;

bool print_usage() { return write_all(1, usage_text) == 0; }

LineType forced_line_type(ForcedMode mode) noexcept {
  switch (mode) {
    case ForcedMode::iso:
      return LINE_ISO2022KR;
    case ForcedMode::nomsb:
      return LINE_NOMSB;
    case ForcedMode::qp:
      return LINE_QP;
    case ForcedMode::base64:
      return LINE_BASE64;
    case ForcedMode::none:
      break;
  }
  return LINE_PLAIN;
}

CommandLine parse_command_line(int argc, const char* const* argv,
                               ProgramState& state) {
  bool input_filled = false;
  bool output_filled = false;
  int forcing_options = 0;

  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--help") return CommandLine::show_usage;
    if (arg == "--version") return CommandLine::show_version;

    // '/' is an option prefix too, but a longer word behind it is an
    // absolute path.
    const bool option = !arg.empty() && (arg[0] == '-' || arg[0] == '/') &&
                        !(arg[0] == '/' && arg.size() > 2);
    if (option) {
      if (arg.size() > 2) return CommandLine::rejected;
      const char letter = arg.size() == 2 ? arg[1] : '\0';
      switch (letter) {
        case '7':
          state.forced_mode = ForcedMode::nomsb;
          ++forcing_options;
          break;
        case 'a':
          state.auto_nomsb = true;
          break;
        case 'b':
          state.forced_mode = ForcedMode::base64;
          ++forcing_options;
          break;
        case 'i':
          state.forced_mode = ForcedMode::iso;
          ++forcing_options;
          break;
        case 'q':
          state.forced_mode = ForcedMode::qp;
          ++forcing_options;
          break;
        default:
          // "-" alone holds the place of standard input or output.
          if (arg == "-") {
            if (!input_filled)
              input_filled = true;
            else if (!output_filled)
              output_filled = true;
            break;
          }
          return CommandLine::rejected;
      }
      continue;
    }

    if (!input_filled) {
      state.input_path = argv[k];
      input_filled = true;
    } else if (!output_filled) {
      state.output_path = argv[k];
      output_filled = true;
    } else {
      return CommandLine::rejected;
    }
  }

  if (forcing_options > 1) return CommandLine::rejected;
  if (forcing_options == 0) state.forced_mode = ForcedMode::none;
  return CommandLine::accepted;
}

}  // namespace ksmend
