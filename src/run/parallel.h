#ifndef KSMEND_RUN_PARALLEL_H
#define KSMEND_RUN_PARALLEL_H

#include <cstddef>
#include <functional>
#include <memory>

#include "common/byte_sink.h"
#include "common/events.h"
#include "common/line_source.h"
#include "run/chunks.h"
#include "common/run_options.h"
#include "common/stats.h"

namespace ksmend {

// What one thread filters with: its own output charset and reader of
// stripped text (both keep state), and whether it reads mail messages.
class FilterSetup {
 public:
  virtual ~FilterSetup() = default;
  [[nodiscard]] virtual const FilterOptions& options() const = 0;
  [[nodiscard]] virtual bool mime() const = 0;
};

using MakeSetup = std::function<std::unique_ptr<FilterSetup>()>;

// Filters the lines with one fresh setup; `events` hears what the filter
// tells.
FilterStats filter_all(LineSource& lines, const FilterSetup& setup, ByteSink& out,
                       FilterEvents* events = nullptr);

// Filters the lines on `jobs` threads, this one among them: the input is
// cut into chunks where its ChunkCut allows, each chunk is filtered from a
// fresh start, and the outputs are written in order, byte for byte what
// one thread would write. At most 2 x jobs chunks are held at a time; a
// stretch longer than the largest chunk is filtered on this thread as it
// is read. Stops at the first failed write.
// `events` hears what each chunk's filter tells, in the order of the
// input, message numbers counted across chunks.
FilterStats filter_in_chunks(ByteSource& input, unsigned jobs, const MakeSetup& make_setup,
                             ByteSink& out, ChunkLimits limits = {}, FilterEvents* events = nullptr);

}  // namespace ksmend

#endif
