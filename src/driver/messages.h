#ifndef KSMEND_DRIVER_MESSAGES_H
#define KSMEND_DRIVER_MESSAGES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/events.h"
#include "common/stats.h"

namespace ksmend {

// The lines that say an input's warnings: "NAME: message N ("Subject"):
// what", the Subject shown in UTF-8 (`utf8` says the output charset was;
// else it was KSC-5601), then how many more there were.
[[nodiscard]] std::string warning_lines(std::string_view input, const std::vector<Warning>& kept,
                                        std::uint64_t count, bool utf8);

// The --stats table of the line modes: lines read and what each became,
// bytes in and out. The indented rows add up to the lines read.
[[nodiscard]] std::string format_stats(const FilterStats& stats, std::uint64_t bytes_written);

// The --stats table of a --mime run, as mail users count: messages, parts
// by what was done, attachments kept, charsets met, warnings; lines last.
// `files` are a tree's, by outcome (empty for a single input).
struct FileCounts {
  std::uint64_t converted = 0, copied = 0, skipped = 0, failed = 0, with_warnings = 0;
};
[[nodiscard]] std::string format_mail_stats(const FilterStats& stats, std::uint64_t warnings,
                                            std::uint64_t bytes_written, const FileCounts* files);

}  // namespace ksmend

#endif
