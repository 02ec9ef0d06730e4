#ifndef KSMEND_MIME_ADDRESS_FIELD_H
#define KSMEND_MIME_ADDRESS_FIELD_H

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/text_span.h"

namespace ksmend {

// A stretch of a field's text: [begin, end).
// The display names of an address field's text (its name and all its
// lines): the words before each "<address>", without the quotes of a
// quoted name and never across a line end. Never an address, nor the
// comment after a bare address.
[[nodiscard]] std::vector<TextSpan> display_names(std::string_view field_text);

}  // namespace ksmend

#endif
