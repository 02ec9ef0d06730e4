// The kernels for AVX2. This file alone is compiled for AVX2 and is run
// only where the processor has it; its code has internal linkage, so none
// of it can stand in for another file's.

#if defined(__x86_64__)

#include <immintrin.h>

#include "vector/kernels_simd.h"
#include "vector/kernels_tables.h"
#include "vector/sse2_ops.h"

namespace ksmend::vec {
namespace {

struct Avx2 {
  using V = __m256i;
  using Half = Sse2;
  static constexpr std::size_t width = 32;
  static constexpr std::uint32_t all_bits = 0xffffffff;

  static V load(const Byte* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static void store(Byte* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  static V splat(Byte c) { return _mm256_set1_epi8(static_cast<char>(c)); }
  static V eq(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
  static V min(V a, V b) { return _mm256_min_epu8(a, b); }
  static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  static V and_(V a, V b) { return _mm256_and_si256(a, b); }
  static V andnot(V a, V b) { return _mm256_andnot_si256(a, b); }  // b without a
  static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
  static V add(V a, V b) { return _mm256_add_epi8(a, b); }
  static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
  static std::uint32_t bits(V v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

  // Thirty-two 6-bit values to twenty-four bytes (thirty-two written):
  // multiply-adds join each four values into 24 bits, a shuffle puts each
  // group's bytes in order within its half, a permute closes the gap.
  static void pack_base64(V x, Byte* out) {
    const V pairs = _mm256_maddubs_epi16(x, _mm256_set1_epi32(0x01400140));
    const V groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const V ordered = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    store(out, _mm256_permutevar8x32_epi32(ordered, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)));
  }
};

}  // namespace

const Kernels avx2_kernels = kernels_of<Avx2>(Isa::avx2);

}  // namespace ksmend::vec

#endif
