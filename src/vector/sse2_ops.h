#ifndef KSMEND_VECTOR_SSE2_OPS_H
#define KSMEND_VECTOR_SSE2_OPS_H

// The 16-byte vector operations: the SSE2 kernels' own, and the narrow
// blocks of the AVX2 kernels (built there with AVX2's encoding, where the
// byte shuffle of SSSE3 is there too).

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include <cstdint>

#include "vector/kernels.h"

namespace ksmend::vec {
namespace {

#if defined(__SSSE3__)
// For each set of 8 bytes to keep (bit k for byte k), the shuffle that
// moves them to the front, in order.
struct Compaction {
  alignas(8) Byte order[256][8];
};

constexpr Compaction make_compaction() {
  Compaction t{};
  for (unsigned keep = 0; keep < 256; ++keep) {
    unsigned next = 0;
    for (unsigned k = 0; k < 8; ++k)
      if ((keep >> k & 1U) != 0) t.order[keep][next++] = static_cast<Byte>(k);
  }
  return t;
}

constexpr Compaction compaction = make_compaction();
#endif

struct Sse2 {
  using V = __m128i;
  using Half = void;
  static constexpr std::size_t width = 16;
  static constexpr std::uint32_t all_bits = 0xffff;

  static V load(const Byte* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void store(Byte* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static V splat(Byte c) { return _mm_set1_epi8(static_cast<char>(c)); }
  static V eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
  static V min(V a, V b) { return _mm_min_epu8(a, b); }
  static V or_(V a, V b) { return _mm_or_si128(a, b); }
  static V and_(V a, V b) { return _mm_and_si128(a, b); }
  static V andnot(V a, V b) { return _mm_andnot_si128(a, b); }  // b without a
  static V xor_(V a, V b) { return _mm_xor_si128(a, b); }
  static V add(V a, V b) { return _mm_add_epi8(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi8(a, b); }
  static std::uint32_t bits(V v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }

  // Each of 16 bits as a byte of all ones or zeros.
  static V byte_mask(unsigned bits) {
    const auto spread = [](unsigned eight) { return static_cast<long long>(0x0101010101010101ULL * eight); };
    const V each = _mm_set_epi64x(spread(bits >> 8 & 0xffU), spread(bits & 0xffU));
    const V bit = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    return _mm_cmpeq_epi8(_mm_and_si128(each, bit), bit);
  }

  // The bytes of c whose bit is set in keep (16 bits), in order, to out;
  // returns how many. May write all 16 bytes.
  static std::size_t compact(V c, unsigned keep, Byte* out) {
#if defined(__SSSE3__)
    const std::size_t low = compact8(c, keep & 0xffU, 0, out);
    return low + compact8(c, keep >> 8, 8, out + low);
#else
    alignas(16) Byte block[16];
    store(block, c);
    std::size_t next = 0;
    for (unsigned k = 0; k < 16; ++k) {
      out[next] = block[k];
      next += keep >> k & 1U;
    }
    return next;
#endif
  }

#if defined(__SSSE3__)
  // The kept bytes of c's half at `base` (0 or 8), eight written.
  static std::size_t compact8(V c, unsigned keep, char base, Byte* out) {
    const V order = _mm_add_epi8(
        _mm_loadl_epi64(reinterpret_cast<const V*>(compaction.order[keep])), _mm_set1_epi8(base));
    _mm_storel_epi64(reinterpret_cast<V*>(out), _mm_shuffle_epi8(c, order));
    return static_cast<std::size_t>(__builtin_popcount(keep));
  }
#endif

  // Sixteen 6-bit values to twelve bytes (sixteen written, and returned). SSE2 has no
  // byte shuffle: the values are joined by shifts, each group's three bytes
  // put in order within its 32 bits, and the groups moved together.
  static V pack_base64(V x, Byte* out) {
    const V ab = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(x, _mm_set1_epi16(0x00ff)), 6),
                              _mm_srli_epi16(x, 8));
    const V v = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(ab, _mm_set1_epi32(0xffff)), 12),
                             _mm_srli_epi32(ab, 16));
    const V low = _mm_set1_epi32(0xff);
    const V w = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_and_si128(v, _mm_set1_epi32(0xff00))),
        _mm_slli_epi32(_mm_and_si128(v, low), 16));
    const V g0 = _mm_and_si128(w, _mm_set_epi32(0, 0, 0, 0xffffff));
    const V g1 = _mm_srli_si128(_mm_and_si128(w, _mm_set_epi32(0, 0, 0xffffff, 0)), 1);
    const V g2 = _mm_srli_si128(_mm_and_si128(w, _mm_set_epi32(0, 0xffffff, 0, 0)), 2);
    const V g3 = _mm_srli_si128(_mm_and_si128(w, _mm_set_epi32(0xffffff, 0, 0, 0)), 3);
    const V bytes = _mm_or_si128(_mm_or_si128(g0, g1), _mm_or_si128(g2, g3));
    store(out, bytes);
    return bytes;
  }
};

}  // namespace
}  // namespace ksmend::vec

#endif
