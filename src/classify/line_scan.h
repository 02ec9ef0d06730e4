#ifndef KSMEND_CLASSIFY_LINE_SCAN_H
#define KSMEND_CLASSIFY_LINE_SCAN_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/byte_scan.h"
#include "common/char_class.h"
#include "common/line_type.h"
#include "vector/kernels.h"

namespace ksmend {

// What a line's block masks tell of it, without its bytes read again.
struct LineSigns {
  // A control byte, escape or shift byte: only the byte-by-byte judgement
  // knows what it means.
  bool sign = false;
  bool blank = false;  // nothing but blanks and line ends
  // For a line without such a byte, the type its signs decide, as
  // classify_line_by_signs gives it: nullopt where the line is plain text
  // unless a detector finds it stripped.
  std::optional<LineType> type;
};

namespace detail {

inline constexpr std::size_t none = ~std::size_t{0};

// The masks of one line so far, as its blocks go by; places are counted
// from the start of the text.
struct LineMasks {
  std::uint64_t signs = 0;  // but '='
  std::uint64_t not_white = 0;
  std::uint64_t not_base64 = 0;
  std::uint64_t runs = 0;
  // How many, counted up to two: the classifier asks for one or for two.
  unsigned equals = 0;
  unsigned questions = 0;  // behind the first opener's own '?'
  std::size_t first_pair = none;   // of escape pairs "=XX=XX"
  std::size_t first_3d = none;
  std::size_t first_opener = none;  // of "=?"
  bool opener_twice = false;        // the first "=?" is "=??"
  bool in_indent = true;

  void add(const vec::BlockMasks& m, std::uint64_t part, std::size_t block) {
    signs |= m.signs & ~m.equals & part;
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
    if ((m.equals & part) != 0) {
      equals = count_to_two(equals, m.equals & part);
      const auto first = [block](std::uint64_t bits, std::size_t& at) {
        if (at == none && bits != 0) at = block + static_cast<std::size_t>(std::countr_zero(bits));
      };
      first(m.escape_pairs & part, first_pair);
      first(m.equals_3d & part, first_3d);
      if (first_opener == none && (m.openers & part) != 0) {
        first(m.openers & part, first_opener);
        opener_twice = (m.openers_twice >> (first_opener - block) & 1U) != 0;
      }
    }
    // The '?' behind the opener's own, which may stand in the next block.
    if (first_opener == none) return;
    const std::size_t from = first_opener + 2;
    std::uint64_t counted = m.questions & part;
    if (from > block) counted &= from - block < 64 ? ~std::uint64_t{0} << (from - block) : 0;
    questions = count_to_two(questions, counted);
  }

  static unsigned count_to_two(unsigned count, std::uint64_t bits) {
    count += unsigned{bits != 0} + unsigned{(bits & (bits - 1)) != 0};
    return count < 2 ? count : 2;
  }

  // The line is text[start, end).
  [[nodiscard]] LineSigns signs_of(const Byte* text, std::size_t start, std::size_t end) const {
    LineSigns l{.sign = signs != 0, .blank = not_white == 0, .type = std::nullopt};
    if (l.sign || l.blank) return l;
    // The classifier's scan: the first escape pair or first opener that
    // decides, whichever stands first.
    const bool words =
        first_opener != none && (questions >= 2 || (questions == 1 && !opener_twice));
    if (words && first_opener < first_pair) {
      l.type = LINE_HEADER_WORDS;
      return l;
    }
    if (first_pair != none) {
      l.type = LINE_QP;
      return l;
    }
    const bool indented = text[start] == ' ' || text[start] == '\t';
    const bool run = runs != 0;
    // The tests of the line's end ask for an '=': most lines are spared.
    const std::size_t n = end - start;
    const char* s = reinterpret_cast<const char*>(text + start);
    const auto qp_end = [&] {
      return (first_3d != none && first_3d + 5 < end) || (n >= 2 && s[n - 2] == '=' && equals == 1) ||
             (n >= 4 && s[n - 4] == '=' && is_hex_digit(s[n - 3]) && is_hex_digit(s[n - 2]));
    };
    if (!indented && !run && not_base64 == 0)
      l.type = LINE_BASE64;
    else if (equals > 0 && qp_end())
      l.type = LINE_QP;
    else if (run)
      l.type = LINE_PLAIN;
    return l;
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
// many lines it handed out. One pass of the block kernel over every 64
// bytes, then a few operations on its masks for every line: of a line's
// bytes only its first and, where it holds an '=', its last four are read
// again here.
template <class Visit>
std::size_t scan_lines(std::string_view text, Visit&& visit) {
  const Byte* const s = bytes_of(text.data());
  const std::size_t n = text.size();
  const auto& kernels = vec::kernels();
  std::size_t start = 0;
  std::size_t lines = 0;
  detail::LineMasks line;
  // The masks of a stretch of blocks at a time, then its lines. The last
  // blocks are read from a copy: the kernel reads past its blocks, and
  // bytes past the text are NUL, which no line without a sign holds.
  constexpr std::size_t stretch = 32;
  constexpr std::size_t tail_blocks = 2;
  vec::BlockMasks masks[stretch];
  alignas(64) Byte tail[tail_blocks * 64 + vec::block_masks_reach];
  for (std::size_t at = 0; at < n;) {
    const std::size_t whole = (n - at - std::min(n - at, vec::block_masks_reach)) / 64;
    std::size_t blocks = std::min(whole, stretch);
    if (blocks > 0) {
      kernels.block_masks(s + at, blocks, masks);
    } else {
      const std::size_t left = std::min(n - at, tail_blocks * 64);
      std::memcpy(tail, s + at, left);
      std::memset(tail + left, 0, sizeof tail - left);
      blocks = (left + 63) / 64;
      kernels.block_masks(tail, blocks, masks);
    }
    for (std::size_t k = 0; k < blocks; ++k, at += 64) {
      const vec::BlockMasks& m = masks[k];
      const std::size_t left = n - at;
      const unsigned last = left >= 64 ? 63U : static_cast<unsigned>(left - 1);
      unsigned from = 0;  // where the line in hand starts in this block
      for (std::uint64_t ends = m.line_ends & detail::bits_between(0, last); ends != 0; ends &= ends - 1) {
        const auto end = static_cast<unsigned>(std::countr_zero(ends));
        line.add(m, detail::bits_between(from, end), at);
        const std::size_t stop = at + end + 1;
        ++lines;
        if (!visit(text.substr(start, stop - start), line.signs_of(s, start, stop))) return lines;
        start = stop;
        line = {};
        from = end + 1;
      }
      if (from <= last) line.add(m, detail::bits_between(from, last), at);
    }
  }
  if (start < n) {
    ++lines;
    visit(text.substr(start), line.signs_of(s, start, n));
  }
  return lines;
}

}  // namespace ksmend

#endif
