/*
 * Answers both UTF-8 questions by handing the bytes to the vector code.
 */
#include "charset/utf8.h"

#include <cstddef>

#include "vector/byte_tests.h"
#include "vector/kernels.h"

namespace ksmend {

std::size_t utf8_length(std::string_view text) noexcept {
  return vec::utf8_char_length(reinterpret_cast<const vec::Byte*>(text.data()), text.size());
}

bool is_valid_utf8(std::string_view text) noexcept {
  // The run of valid lines reaches the text's end only if no line is malformed.
  return vec::kernels().utf8_lines_end(reinterpret_cast<const vec::Byte*>(text.data()), text.size(), true) ==
         text.size();
}

}  // namespace ksmend
