#ifndef KSMEND_RUN_OPTIONS_H
#define KSMEND_RUN_OPTIONS_H

#include <optional>

#include "common/line_type.h"

namespace ksmend {

// The decoder that every line is forced through, if any.
enum class ForcedMode { none, iso, nomsb, qp, base64 };

// Everything the command line decides. Paths point into argv.
struct Options {
  const char* input_path = nullptr;   // nullptr: standard input
  const char* output_path = nullptr;  // nullptr: standard output
  ForcedMode forced_mode = ForcedMode::none;
  bool auto_nomsb = false;
  bool stats = false;  // --stats: a table of what was done, on standard error
  bool utf8 = false;   // --utf8: write UTF-8 instead of KSC-5601
  // --nomsb=model or --nomsb=rules; by default the rules, but the model
  // under --mime.
  std::optional<bool> nomsb_model;
  bool mime = false;  // --mime: read the input as mail messages
  bool progress = false;  // --progress: a progress line on standard error
  unsigned jobs = 0;  // --jobs N: threads; 0 for the number of cores
  bool recursive = false;  // --recursive SRC DST: a tree of folders
  bool force = false;      // --force: write into a DST that is not empty, redo every file
  bool update = false;     // --update: write into a DST, skipping files already done
  const char* report_path = nullptr;  // --report FILE: a page of what was done (with --mime)
  // A long option was given: the command line follows today's conventions
  // (errors on standard error alone, with the fix; no existing output
  // replaced without --force). Without one it is the original command.
  bool modern = false;
};

// The LineType every line is forced to, or nullopt when none is.
[[nodiscard]] std::optional<LineType> forced_line_type(ForcedMode mode) noexcept;

}  // namespace ksmend

#endif
