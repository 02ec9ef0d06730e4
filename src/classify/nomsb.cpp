#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "classify/classify.h"
#include "classify/nomsb_walk.h"
#include "common/byte_scan.h"
#include "common/char_class.h"

namespace ksmend {

namespace {

// The first byte '0'..'H' at or after p, or n. The text holds no byte 0x80
// or above, so eight bytes are tested at once with no carry between them.
std::size_t next_lead(const char* s, std::size_t p, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    for (; p + 8 <= n; p += 8) {
      std::uint64_t x = 0;
      std::memcpy(&x, s + p, 8);
      // Bit 7 of a byte: x + 0x50 has it from '0' up, x + 0x37 from 'I' up.
      const std::uint64_t leads = (x + 0x50 * ones) & ~(x + 0x37 * ones) & (0x80 * ones);
      if (leads != 0) return p + static_cast<std::size_t>(std::countr_zero(leads)) / 8;
    }
  }
  while (p < n && !is_ks_lead(s[p])) ++p;
  return p;
}

}  // namespace

bool looks_like_nomsb(std::string_view text) noexcept {
  using Verdict = nomsb::Walk::Verdict;
  const char* s = text.data();
  const std::size_t n = text.size();
  if (has_high_byte(s, n)) return false;

  std::size_t indent = 0;
  while (indent < n && is_blank(s[indent])) ++indent;
  // The first two bytes after the indent are never examined: a quote or
  // list mark (">>", "- ", "1.") must not decide the line.
  const std::size_t start = indent + 2;
  // Without a lead byte '0'..'H' before a byte 0x21..0x7e no pair can
  // count, and the answer is no: most English lines end here.
  if (start >= n || !vec::kernels().has_pair_candidate(bytes_of(s + start), n - start)) return false;

  nomsb::Walk walk;
  Verdict verdict = Verdict::undecided;
  std::size_t p = start;
  while (p < n && verdict == Verdict::undecided) {
    if (walk.pairs_inside_ascii) return false;
    const char c = s[p];
    if (is_blank(c)) {
      verdict = walk.blank(p == start);
      ++p;
      if (walk.is_quiet()) p = next_lead(s, p, n);
    } else if (!is_ks_lead(c)) {
      walk.ascii_unit();
      ++p;
      // Further ASCII bytes of the same stretch change nothing; once the
      // walk is quiet, nor do blanks: only a lead byte can.
      if (walk.is_quiet())
        p = next_lead(s, p, n);
      else if (!walk.pairs_inside_ascii)
        while (p < n && !is_blank(s[p]) && !is_ks_lead(s[p])) ++p;
    } else if (p + 1 == n) {
      break;
    } else if (const char c2 = s[p + 1]; is_blank(c2)) {
      ++p;  // a lead byte before a blank adds nothing
    } else if (const auto u2 = static_cast<unsigned char>(c2); u2 < 0x20 || u2 == 0x7f) {
      walk.ascii_unit();
      p += 2;
    } else {
      verdict = walk.candidate(c, c2, p + 2 < n && is_blank(s[p + 2]));
      p += 2;
    }
  }
  if (verdict != Verdict::undecided) return verdict == Verdict::nomsb;
  return walk.final_answer();
}

}  // namespace ksmend
