#ifndef KSMEND_FILTER_STATS_H
#define KSMEND_FILTER_STATS_H

#include <cstdint>
#include <string>

#include "filter/filter.h"

namespace ksmend {

// The --stats table: lines read and what each became, bytes in and out.
// The indented rows add up to the lines read.
[[nodiscard]] std::string format_stats(const FilterStats& stats, std::uint64_t bytes_written);

}  // namespace ksmend

#endif
