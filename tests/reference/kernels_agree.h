/*
 * Runs the kernels of one table and those of the first runnable table on the same bytes, and stops
 * at the first difference. Returned values are compared directly; kernels that write bytes do so
 * into buffers prefilled with a marker, so that stray writes show as well as wrong output. Kernels
 * that need a lookup table get pseudo-random ones built from fixed seeds, so a failure repeats for
 * the same input. The block kernels run only where enough bytes follow, so a short input leaves
 * some of them untried.
 */
#ifndef KSMEND_TESTS_REFERENCE_KERNELS_AGREE_H
#define KSMEND_TESTS_REFERENCE_KERNELS_AGREE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vector/kernels.h"

namespace ksmend::reference {

// The name of the first kernel of `k` whose answer on s[0, n) differs from
// the scalar reference's, or "" when all agree. Writing kernels are also
// checked to write nothing past what they may.
inline std::string first_disagreement(const vec::Kernels& k, const vec::Byte* s, std::size_t n) {
  const vec::Kernels& ref = *vec::runnable_kernels()[0];
  if (k.find_scan_sign(s, n) != ref.find_scan_sign(s, n)) return "find_scan_sign";
  if (k.find_not_base64(s, n) != ref.find_not_base64(s, n)) return "find_not_base64";
  if (k.find_not_base64_letter(s, n) != ref.find_not_base64_letter(s, n)) return "find_not_base64_letter";
  if (k.has_run_of_five(s, n) != ref.has_run_of_five(s, n)) return "has_run_of_five";
  if (k.has_pair_candidate(s, n) != ref.has_pair_candidate(s, n)) return "has_pair_candidate";
  if (k.has_high_byte(s, n) != ref.has_high_byte(s, n)) return "has_high_byte";
  // Limits of 1 and 3 can fill the array before the input ends; n + 1 is more line ends than n
  // bytes can hold, so there the input ends first.
  for (const std::size_t most : {std::size_t{1}, std::size_t{3}, n + 1}) {
    std::vector<std::size_t> got(most);
    std::vector<std::size_t> want(most);
    const std::size_t count = ref.line_ends(s, n, most, want.data());
    if (k.line_ends(s, n, most, got.data()) != count ||
        !std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(count), got.begin()))
      return "line_ends";
  }
  if (k.is_euc_kr(s, n) != ref.is_euc_kr(s, n)) return "is_euc_kr";
  for (const bool utf8 : {true, false})
    if (k.utf8_lines_end(s, n, utf8) != ref.utf8_lines_end(s, n, utf8)) return "utf8_lines_end";
  // A step of 7 shares no factor with 64, so a given byte of the input falls on different mask
  // bits from one block to the next.
  for (std::size_t at = 0; at + 64 + vec::block_masks_reach <= n; at += 7) {
    vec::BlockMasks got;
    vec::BlockMasks want;
    k.block_masks(s + at, 1, &got);
    ref.block_masks(s + at, 1, &want);
    if (got.line_ends != want.line_ends || got.signs != want.signs ||
        got.not_base64 != want.not_base64 || got.blanks != want.blanks ||
        got.not_white != want.not_white || got.runs != want.runs || got.equals != want.equals ||
        got.questions != want.questions || got.escape_pairs != want.escape_pairs ||
        got.equals_3d != want.equals_3d || got.openers != want.openers ||
        got.openers_twice != want.openers_twice)
      return "block_masks";
  }

  // Line decoders: the same bytes, and nothing written past the n bytes
  // of output they may use.
  constexpr vec::Byte untouched = 0xa5;
  std::vector<vec::Byte> got(n + vec::base64_slack + 1, untouched);
  std::vector<vec::Byte> want(n + vec::base64_slack + 1, untouched);
  // Bytes between the decoded length and n may hold anything. With n = 10, 6 bytes decoded and no
  // slack, bytes 0 to 5 must match and those from 10 on must be untouched; the checked tail starts
  // later only when got_size + slack exceeds n.
  const auto same = [&](std::size_t got_size, std::size_t want_size, std::size_t slack = 0) {
    return got_size == want_size && std::equal(want.data(), want.data() + want_size, got.data()) &&
           std::all_of(got.data() + std::max(n, got_size + slack), got.data() + got.size(),
                       [](vec::Byte c) { return c == untouched; });
  };
  if (!same(k.decode_iso2022kr(s, n, got.data()), ref.decode_iso2022kr(s, n, want.data()), vec::iso2022kr_slack))
    return "decode_iso2022kr";
  // The decoder before may have used its slack past n, which decode_qp is not granted, so the
  // marker is put back. want can keep its old bytes, as only its first want_size are read.
  std::fill(got.begin(), got.end(), untouched);
  for (const bool underscores : {false, true})
    for (const bool zero_pair : {false, true})
      if (!same(k.decode_qp(s, n, underscores, zero_pair, got.data()),
                ref.decode_qp(s, n, underscores, zero_pair, want.data())))
        return "decode_qp";

  // Whole buffers are compared next, tails included, so both must start from the same bytes.
  std::fill(got.begin(), got.end(), untouched);
  std::fill(want.begin(), want.end(), untouched);
  k.restore_nomsb(s, n, got.data());
  ref.restore_nomsb(s, n, want.data());
  if (got != want) return "restore_nomsb";

  // Up to three bytes after the last whole group of four are left out: n = 11 gives 2 quads and 6
  // bytes of output.
  const std::size_t quads = n / 4;
  std::fill(got.begin(), got.end(), untouched);
  std::fill(want.begin(), want.end(), untouched);
  if (k.decode_base64(s, quads, got.data()) != ref.decode_base64(s, quads, want.data()))
    return "decode_base64 (first zero)";
  if (std::memcmp(got.data(), want.data(), 3 * quads) != 0) return "decode_base64";
  // Looks at just the first byte past the slack, which lies inside got because 3 * quads is at
  // most n.
  if (got[3 * quads + vec::base64_slack] != untouched) return "decode_base64 (slack)";

  // The first look reads ASCII only: the bytes' low seven bits, over a
  // table of entries that pass about half the time.
  static const std::vector<std::uint32_t> table = [] {
    std::vector<std::uint32_t> t(std::size_t{1} << 15);
    std::uint32_t x = 2026;
    for (std::uint32_t& e : t) e = x = x * 1664525U + 1013904223U;
    return t;
  }();
  std::vector<vec::Byte> ascii(s, s + n);
  for (vec::Byte& c : ascii) c &= 0x7fU;
  for (std::size_t start = 0; start + 1 < n; start += 64) {
    // Varies the entry passed in with each block: table[0] at start 0, table[15296] at start 64.
    const std::uint32_t before = table[(start * 7919) % table.size()];
    if (k.first_look_block(ascii.data(), n, start, table.data(), before) !=
        ref.first_look_block(ascii.data(), n, start, table.data(), before))
      return "first_look_block";
  }
  // CP949 blocks, over a table of steps of every kind (three bytes for a
  // pair, two, and a pair that is no character), from either first byte
  // to ends of every length.
  static const std::vector<std::uint32_t> steps = [] {
    std::vector<std::uint32_t> t(std::size_t{1} << 16);
    std::uint32_t x = 949;
    for (std::uint32_t& e : t) {
      x = x * 1664525U + 1013904223U;
      // The top byte picks the kind: 0 is a pair that is no character, 1 to 31 write two bytes,
      // the rest three. Bits 24 and 25 hold the bytes written, and the bits above hold 1 for no
      // character, else 2; kind 200 gives 0x0B000000 over its low 24 bits.
      const std::uint32_t kind = x >> 24;
      const std::uint32_t written = kind < 32 ? 2 : 3;
      e = (x & 0xffffffU) | written << 24 | (kind == 0 ? 1U : 2U) << 26;
    }
    return t;
  }();
  // 32 pairs of three bytes make 96; the 32 spare bytes hold the 16 a kernel may write past its
  // result and leave marker bytes beyond them.
  std::vector<vec::Byte> got_utf8(64 * 3 / 2 + 32, untouched);
  std::vector<vec::Byte> want_utf8(got_utf8.size(), untouched);
  for (std::size_t at = 0; at + vec::cp949_block_reach <= n; at += 5) {
    for (const unsigned first : {0U, 1U}) {
      // Every third block runs to its full 64 bytes and the others stop at 1 to 64: at = 5 with
      // first = 0 gives 185 % 64 = 57, so end is 58. An end of 1 with first = 1 leaves nothing to
      // convert and is skipped.
      const unsigned end = at % 3 == 0 ? 64 : 1 + static_cast<unsigned>((at * 37 + first) % 64);
      if (first >= end) continue;
      std::fill(got_utf8.begin(), got_utf8.end(), untouched);
      std::fill(want_utf8.begin(), want_utf8.end(), untouched);
      bool got_crosses = false;
      bool want_crosses = false;
      const std::size_t written =
          k.convert_cp949_block(s + at, first, end, steps.data(), got_utf8.data(), &got_crosses);
      const std::size_t wanted =
          ref.convert_cp949_block(s + at, first, end, steps.data(), want_utf8.data(), &want_crosses);
      if (written != wanted || got_crosses != want_crosses) return "convert_cp949_block";
      // This result is a marker and not a length, so it must not reach the pointer sums below; the
      // output is not compared then, though the crossing flags already were.
      if (written == vec::cp949_unmapped) continue;
      if (!std::equal(want_utf8.begin(), want_utf8.begin() + static_cast<std::ptrdiff_t>(written),
                      got_utf8.begin()) ||
          !std::all_of(got_utf8.begin() + static_cast<std::ptrdiff_t>(written + 16), got_utf8.end(),
                       [](vec::Byte c) { return c == untouched; }))
        return "convert_cp949_block";
    }
  }
  return "";
}

}  // namespace ksmend::reference

#endif
