#ifndef KSMEND_CLASSIFY_CLASSIFY_H
#define KSMEND_CLASSIFY_CLASSIFY_H

#include <string_view>

#include "common/line_type.h"

namespace ksmend {

// Judges one non-blank line ('\n' included) by its bytes alone and returns
// its most likely LineType. Time is linear in the line's length.
[[nodiscard]] LineType classify_line(std::string_view text) noexcept;

// True when the line looks like KSC-5601 whose 8th bits were stripped: words
// made of byte pairs whose first byte is '0'..'H'. Linear time.
[[nodiscard]] bool looks_like_nomsb(std::string_view text) noexcept;

}  // namespace ksmend

#endif
