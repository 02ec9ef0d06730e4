#ifndef KSMEND_CLASSIFY_LINE_SCAN_H
#define KSMEND_CLASSIFY_LINE_SCAN_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/byte_scan.h"
#include "vector/kernels.h"

namespace ksmend {

// What a line's block masks tell of it, without its bytes read again.
struct LineSigns {
  // A byte the classifier's scan stops at (a control byte, escape, a
  // shift byte, '='): only the byte-by-byte judgement knows what it means.
  bool sign = false;
  bool blank = false;   // nothing but blanks and line ends
  bool run = false;     // five equal bytes past the indent
  bool base64 = false;  // no indent, no run, every byte Base64's
};

namespace detail {

// The masks of one line so far, as its blocks go by.
struct LineMasks {
  std::uint64_t signs = 0;
  std::uint64_t not_white = 0;
  std::uint64_t not_base64 = 0;
  std::uint64_t runs = 0;
  bool in_indent = true;

  void add(const vec::BlockMasks& m, std::uint64_t part) {
    signs |= m.signs & part;
    not_white |= m.not_white & part;
    not_base64 |= m.not_base64 & part;
    // A run counts from the indent on; one that starts at the line end is
    // a run of empty lines, and one that starts before it holds it.
    std::uint64_t indent = 0;
    if (in_indent) {
      const std::uint64_t text = part & ~m.blanks;
      indent = text != 0 ? part & ((text & (~text + 1)) - 1) : part;
      in_indent = text == 0;
    }
    runs |= m.runs & part & ~indent & ~m.line_ends;
  }

  [[nodiscard]] LineSigns signs_of(bool indented) const {
    const bool run = runs != 0;
    return LineSigns{.sign = signs != 0,
                     .blank = not_white == 0,
                     .run = run,
                     .base64 = !indented && !run && not_base64 == 0};
  }
};

// The bits from `from` to `to` of a block, both included (from <= to < 64).
inline std::uint64_t bits_between(unsigned from, unsigned to) {
  const std::uint64_t up_to = to == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << to) - 1;
  return up_to & (~std::uint64_t{0} << from);
}

}  // namespace detail

// Hands each line of `text` (whole lines, the last one may lack its '\n')
// to visit(line, signs), in order, until it returns false, and returns how
// many lines it handed out. One
// pass of the block kernel over every 64 bytes, then a few operations on
// its masks for every line: no line's bytes are read again here.
template <class Visit>
std::size_t scan_lines(std::string_view text, Visit&& visit) {
  const Byte* const s = bytes_of(text.data());
  const std::size_t n = text.size();
  const auto& kernels = vec::kernels();
  std::size_t start = 0;
  std::size_t lines = 0;
  detail::LineMasks line;
  // The last blocks are read from a copy: the kernel reads past its block,
  // and bytes past the text are NUL, which no line without a sign holds.
  alignas(64) Byte tail[64 + vec::block_masks_reach] = {};
  vec::BlockMasks m;
  for (std::size_t b = 0; b < n; b += 64) {
    const std::size_t left = n - b;
    if (left >= vec::block_masks_reach) {
      kernels.block_masks(s + b, m);
    } else {
      std::memcpy(tail, s + b, left);
      std::memset(tail + left, 0, sizeof tail - left);
      kernels.block_masks(tail, m);
    }
    const unsigned last = left >= 64 ? 63U : static_cast<unsigned>(left - 1);
    unsigned from = 0;  // where the line in hand starts in this block
    for (std::uint64_t ends = m.line_ends & detail::bits_between(0, last); ends != 0; ends &= ends - 1) {
      const auto end = static_cast<unsigned>(std::countr_zero(ends));
      line.add(m, detail::bits_between(from, end));
      const std::size_t stop = b + end + 1;
      ++lines;
      if (!visit(text.substr(start, stop - start), line.signs_of(s[start] == ' ' || s[start] == '\t')))
        return lines;
      start = stop;
      line = {};
      from = end + 1;
    }
    if (from <= last) line.add(m, detail::bits_between(from, last));
  }
  if (start < n) {
    ++lines;
    visit(text.substr(start), line.signs_of(s[start] == ' ' || s[start] == '\t'));
  }
  return lines;
}

}  // namespace ksmend

#endif
