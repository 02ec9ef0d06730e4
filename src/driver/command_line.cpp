#include "driver/command_line.h"

#include <algorithm>
#include <array>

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

const std::string_view long_options_text =
    "   long options (with any of the above):\n"
    "        --mime        : read the folder as mail messages and decode each\n"
    "                        part by what it declares; write a mailbox\n"
    "        --utf8        : write UTF-8 (from CP949; lines already in UTF-8,\n"
    "                        and bytes that fit neither, are written unchanged)\n"
    "        --nomsb=model : -a and -7 read KS-NoMSB by a language model of\n"
    "                        Korean and English text\n"
    "        --nomsb=rules : -a and -7 use the byte-pair rules (the default but\n"
    "                        under --mime)\n"
    "        --stats       : print what was done on standard error\n"
    "        --help        : print this text\n"
    "        --version     : print the version\n"sv;

const std::string_view version_text = "ksmend 0.3\n"sv;

namespace {

struct ForcingLetter {
  char letter;
  ForcedMode mode;
};

constexpr std::array<ForcingLetter, 4> forcing_letters = {{
    {'7', ForcedMode::nomsb},
    {'b', ForcedMode::base64},
    {'i', ForcedMode::iso},
    {'q', ForcedMode::qp},
}};

}  // namespace

std::optional<LineType> forced_line_type(ForcedMode mode) noexcept {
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
  return std::nullopt;
}

ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  bool input_filled = false;
  bool output_filled = false;
  int forcing_options = 0;
  const auto reject = [&parsed] {
    parsed.result = CommandLine::rejected;
    return parsed;
  };

  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--help") return {CommandLine::show_usage, options};
    if (arg == "--version") return {CommandLine::show_version, options};
    if (arg == "--stats") {
      options.stats = true;
      continue;
    }
    if (arg == "--utf8") {
      options.utf8 = true;
      continue;
    }
    if (arg == "--mime") {
      options.mime = true;
      continue;
    }
    if (arg == "--nomsb=model" || arg == "--nomsb=rules") {
      options.nomsb_model = arg == "--nomsb=model";
      continue;
    }
    // "-" alone holds the place of standard input, then of standard output.
    if (arg == "-") {
      if (!input_filled)
        input_filled = true;
      else if (!output_filled)
        output_filled = true;
      continue;
    }
    // '/' is an option prefix too, but a longer word behind it is an
    // absolute path.
    const bool option = !arg.empty() && (arg[0] == '-' || (arg[0] == '/' && arg.size() <= 2));
    if (option) {
      if (arg.size() != 2) return reject();  // one letter per argument; "/" alone
      const char letter = arg[1];
      if (letter == 'a') {
        options.auto_nomsb = true;
        continue;
      }
      const auto* forcing = std::ranges::find(forcing_letters, letter, &ForcingLetter::letter);
      if (forcing == forcing_letters.end()) return reject();
      options.forced_mode = forcing->mode;
      ++forcing_options;
      continue;
    }

    if (!input_filled) {
      options.input_path = argv[k];
      input_filled = true;
    } else if (!output_filled) {
      options.output_path = argv[k];
      output_filled = true;
    } else {
      return reject();
    }
  }

  if (forcing_options > 1) return reject();
  return parsed;
}

}  // namespace ksmend
