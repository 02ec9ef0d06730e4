#ifndef KSMEND_CLASSIFY_CLASSIFY_H
#define KSMEND_CLASSIFY_CLASSIFY_H

#include <optional>
#include <string_view>

#include "common/line_type.h"

namespace ksmend {

// Judges one non-blank line ('\n' included) by its bytes alone and returns
// its most likely LineType. Time is linear in the line's length.
[[nodiscard]] LineType classify_line(std::string_view text) noexcept;

// classify_line without its last test: the type that the line's signs
// decide, or nullopt when the line is plain unless a NoMSB detector finds
// it stripped. Lets a caller that has no use for that answer skip the
// detector, or ask another one.
[[nodiscard]] std::optional<LineType> classify_line_by_signs(std::string_view text) noexcept;

// The decisive sign of the scan alone, left to right (a control byte, the
// ISO-2022-KR designator or a shift, an escape pair "=XX=XX", encoded
// words), or nullopt where the line has none. Never LINE_BASE64 or
// LINE_PLAIN: the tests on the whole line that can give those are left
// out, for a caller that asks only about shifts and encoded words.
[[nodiscard]] std::optional<LineType> classify_line_by_first_sign(std::string_view text) noexcept;

// True when the line looks like KSC-5601 whose 8th bits were stripped: words
// made of byte pairs whose first byte is '0'..'H'. Linear time.
[[nodiscard]] bool looks_like_nomsb(std::string_view text) noexcept;

}  // namespace ksmend

#endif
