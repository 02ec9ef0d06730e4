#ifndef KSMEND_NOMSB_NAMES_H
#define KSMEND_NOMSB_NAMES_H

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/text_span.h"

namespace ksmend {

// Where a stripped Korean personal name stands: a display name is too
// short for the model to be sure of, but Korean names are two to four
// syllables and begin with one of a small set of family names.
// The stripped Korean name that a display name is (blanks and quotes
// around it allowed): a family name of one syllable from the commonest (or
// of two, 남궁), an optional blank, one or two syllables more.
[[nodiscard]] std::optional<TextSpan> nomsb_korean_name(std::string_view display_name);

// The same for the display name of an address field's line with one
// address ("From: 1h C6<v <kim@example.kr>" is 김 철수).
[[nodiscard]] std::optional<TextSpan> nomsb_name_in_address_line(std::string_view line);

}  // namespace ksmend

#endif
