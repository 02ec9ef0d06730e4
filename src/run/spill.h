#ifndef KSMEND_RUN_SPILL_H
#define KSMEND_RUN_SPILL_H

#include <memory>

#include "common/held_bytes.h"

namespace ksmend {

// A temporary file for output held back past memory's bound: made in
// $TMPDIR (or /tmp) with no name (O_TMPFILE), or removed as soon as it is
// made, readable by this user alone; nullptr when none can be made.
[[nodiscard]] std::unique_ptr<SpillStore> make_spill_file();

}  // namespace ksmend

#endif
