// The kernels for AVX2. This file alone is compiled for AVX2 and is run
// only where the processor has it; its code has internal linkage, so none
// of it can stand in for another file's.

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>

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

  // Thirty-two 6-bit values to twenty-four bytes (thirty-two written, and
  // returned): multiply-adds join each four values into 24 bits, a shuffle
  // puts each group's bytes in order within its half, a permute closes the
  // gap.
  static V pack_base64(V x, Byte* out) {
    const V pairs = _mm256_maddubs_epi16(x, _mm256_set1_epi32(0x01400140));
    const V groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const V ordered = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const V bytes = _mm256_permutevar8x32_epi32(ordered, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    store(out, bytes);
    return bytes;
  }
};

// Byte k of a 16-byte block moved to 0 by a shuffle with the 16 bytes
// from shift_down + k.
constexpr Byte shift_down[32] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,
                                 11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// Eight places at a time: their entries and the entries one place on in
// two gathers; the entries one place back are the first shifted up a
// lane, the last group's top lane coming in at the bottom. Past the line's
// end the bytes read as 0 and the entries of the places that are not in
// it count for nothing.
std::uint64_t first_look_block(const Byte* s, std::size_t n, std::size_t start, const std::uint32_t* table,
                               std::uint32_t before) {
  const std::size_t end = start + 64 < n - 1 ? start + 64 : n - 1;
  if (n < 16) return first_look_block_by_place(s, n, start, table, before);
  const auto* base = reinterpret_cast<const int*>(table);
  const __m256i field = _mm256_set1_epi32(static_cast<int>(first_look_field));
  const __m256i bias = _mm256_set1_epi32(static_cast<int>(first_look_bias));
  const __m256i up_a_lane = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  const __m256i down_a_lane = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i last = _mm256_set1_epi32(static_cast<int>(before));  // its top lane: the entry before
  std::uint64_t marks = 0;
  for (std::size_t i = start; i < end; i += 8) {
    // The bytes from i on; at the line's end, the last sixteen moved down
    // (zeros shifted in).
    const __m128i x =
        i + 16 <= n ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))
                    : _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                           shift_down + (i - (n - 16)))));
    // Each place's entry by one gather; the one after each is the next
    // lane's, and the last lane's the entry of bytes 8 and 9, loaded alone.
    const __m256i b0 = _mm256_cvtepu8_epi32(x);
    const __m256i b1 = _mm256_cvtepu8_epi32(_mm_srli_si128(x, 1));
    const __m256i here = _mm256_i32gather_epi32(base, _mm256_or_si256(b0, _mm256_slli_epi32(b1, 8)), 4);
    const auto ninth = static_cast<unsigned>(_mm_extract_epi16(x, 4));
    // The place n - 2 has no entry after it (0).
    const __m256i in_line = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n - i - 2)), lane);
    const __m256i next = _mm256_and_si256(
        in_line, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(here, down_a_lane),
                                    _mm256_set1_epi32(static_cast<int>(table[ninth])), 0x80));
    const __m256i back = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(here, up_a_lane),
                                            _mm256_permutevar8x32_epi32(last, up_a_lane), 1);
    const __m256i most = _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(back, field), bias),
                                          _mm256_and_si256(_mm256_srli_epi32(next, 10), field));
    const __m256i passes = _mm256_cmpgt_epi32(most, _mm256_srli_epi32(here, 20));
    std::uint64_t bits = static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(passes)));
    if (end - i < 8) bits &= (std::uint64_t{1} << (end - i)) - 1;
    marks |= bits << (i - start);
    last = here;
  }
  return marks;
}


// Each byte's value as a hex digit, or 0xff.
__m128i hex_digit_values(__m128i x) {
  const __m128i digit = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  const __m128i values = _mm_blendv_epi8(_mm_set1_epi8(-1), digit, is_digit);
  return _mm_blendv_epi8(values, _mm_add_epi8(letter, _mm_set1_epi8(10)), is_letter);
}

// Quoted-Printable sixteen bytes at a time. An escape starts at every '='
// followed by two hex digits, and a digit is never an '=', so all the
// escapes of a block are found at once, whatever came before: each one's
// byte takes the place of its '=', and its two digits are squeezed out by
// a shuffle for each half. The digits of an escape in a block's last two
// places are squeezed out of the next block, so that blocks follow each
// other sixteen bytes apart. Header words ('_' as a space) and the last
// bytes go the way of the other tables.
std::size_t decode_qp(const Byte* s, std::size_t n, bool underscore_as_space, bool zero_pair_is_byte,
                      Byte* out) {
  if (underscore_as_space) return vec::decode_qp<Avx2>(s, n, underscore_as_space, zero_pair_is_byte, out);
  Byte* o = out;
  std::size_t i = 0;
  unsigned carried = 0;  // the first places of this block that an escape before took
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i zero = _mm_setzero_si128();
  const __m128i high_nibble = _mm_set1_epi8(-16);
  for (; i + 18 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i escape = _mm_cmpeq_epi8(x, equals);
    if (_mm_movemask_epi8(escape) == 0 && carried == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
      o += 16;
      continue;
    }
    const __m128i high = hex_digit_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1)));
    const __m128i low = hex_digit_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 2)));
    escape = _mm_and_si128(escape, _mm_cmpeq_epi8(_mm_and_si128(_mm_or_si128(high, low), high_nibble), zero));
    const __m128i value = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(high, 4), high_nibble), low);
    if (!zero_pair_is_byte) escape = _mm_andnot_si128(_mm_cmpeq_epi8(value, zero), escape);
    const auto starts = static_cast<unsigned>(_mm_movemask_epi8(escape));
    const unsigned digits = starts << 1 | starts << 2 | carried;
    carried = digits >> 16;
    const unsigned keep = ~digits & 0xffffU;
    const __m128i bytes = _mm_blendv_epi8(x, value, escape);
    o += Sse2::compact(bytes, keep, o);
  }
  i += static_cast<std::size_t>(std::popcount(carried));
  return static_cast<std::size_t>(o - out) +
         vec::decode_qp<Avx2>(s + i, n - i, underscore_as_space, zero_pair_is_byte, o);
}

// For each set of pair starts among 8 bytes (bit k for byte k, no two in
// a row), where each byte of their UTF-8 comes from: the 8 bytes, or the
// four steps of the pairs, three bytes of each (0x80: neither).
struct Cp949Layout {
  alignas(16) Byte bytes[256][16];
  alignas(16) Byte steps[256][16];
};

constexpr Cp949Layout make_cp949_layout() {
  Cp949Layout t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned next = 0;
    unsigned pair = 0;
    for (unsigned k = 0; k < 8;) {
      if ((m >> k & 1U) != 0) {
        for (unsigned b = 0; b < 3; ++b, ++next) {
          t.bytes[m][next] = 0x80;
          t.steps[m][next] = static_cast<Byte>(4 * pair + b);
        }
        ++pair;
        k += 2;
      } else {
        t.bytes[m][next] = static_cast<Byte>(k);
        t.steps[m][next] = 0x80;
        ++next;
        ++k;
      }
    }
    for (; next < 16; ++next) t.bytes[m][next] = t.steps[m][next] = 0x80;
  }
  return t;
}

constexpr Cp949Layout cp949_layout = make_cp949_layout();

// Eight bytes at a time (nine where a pair ends past them): the pairs'
// bytes gathered by a shuffle into their indices, their steps looked up,
// and the bytes and the steps' UTF-8 put in order by two more shuffles.
// Where a pair writes other than three bytes (a symbol of Latin-1), the
// eight go pair by pair.
// The candidates for pairs of a block (see cp949_lead_candidates), 32
// bytes at a time.
std::uint64_t cp949_lead_candidates_by_32(const Byte* p) {
  const auto half = [p](std::size_t at) {
    const __m256i lead = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + 1));
    const __m256i is_lead = _mm256_cmpeq_epi8(_mm256_max_epu8(lead, _mm256_set1_epi8(static_cast<char>(0x81))), lead);
    const __m256i is_trail = _mm256_andnot_si256(
        _mm256_cmpeq_epi8(next, _mm256_set1_epi8(static_cast<char>(0xff))),
        _mm256_cmpeq_epi8(_mm256_max_epu8(next, _mm256_set1_epi8(0x41)), next));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(is_lead, is_trail)));
  };
  return half(0) | std::uint64_t{half(32)} << 32;
}

std::size_t convert_cp949_block(const Byte* s, unsigned first, unsigned end, const std::uint32_t* steps,
                                Byte* out, bool* crosses) {
  const std::uint64_t starts = cp949_block_pairs(cp949_lead_candidates_by_32(s), first, end);
  *crosses = (starts >> (end - 1) & 1U) != 0;
  if (starts == 0 && end - first >= 48) {
    // No pair, as in most blocks of English: the bytes as they are.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + first)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + first + 32)));
    return end - first;
  }
  const __m128i three_for_two = _mm_set1_epi32(2 << 2 | 3);  // a step's top byte
  const __m128i one = _mm_set1_epi8(1);
  const auto row = [](const Byte* r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(r)); };
  Byte* o = out;
  // The `length` bytes from `at`, pairs at the bits of m: where the next
  // ones start, or 0 where a pair is no character.
  const auto take = [&](unsigned at, unsigned length, unsigned m) -> unsigned {
    const unsigned past = m >> (length - 1) & 1U;  // its trail is the next byte
    const auto pairs = static_cast<unsigned>(std::popcount(m));
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    // Four steps, whatever the pairs: past them, the first two bytes'.
    const __m128i place = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(compaction.order[m]));
    const __m128i leads = _mm_shuffle_epi8(bytes, place);
    const __m128i trails = _mm_shuffle_epi8(bytes, _mm_add_epi8(place, one));
    // The four indices, lead << 8 | trail, as 16 bits each of one word:
    // four loads are quicker than a gather.
    const auto at_index = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpacklo_epi8(trails, leads)));
    const auto step = [&](unsigned r) { return static_cast<int>(steps[at_index >> (16 * r) & 0xffffU]); };
    const __m128i utf8 = _mm_setr_epi32(step(0), step(1), step(2), step(3));
    const auto usual = static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_srli_epi32(utf8, 24), three_for_two))));
    const unsigned real = (1U << pairs) - 1U;
    if ((usual & real) != real) [[unlikely]] {
      const std::uint64_t own = std::uint64_t{m} << at;
      const std::size_t written = convert_cp949_pairs(s, at, at + length, own, steps, o);
      if (written == cp949_unmapped) return 0;
      o += written;
    } else {
      const __m128i v = _mm_or_si128(_mm_shuffle_epi8(bytes, row(cp949_layout.bytes[m])),
                                     _mm_shuffle_epi8(utf8, row(cp949_layout.steps[m])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      o += length + past + pairs;
    }
    return at + length + past;
  };
  unsigned at = first;
  while (at + 8 <= end) {
    at = take(at, 8, static_cast<unsigned>(starts >> at) & 0xffU);
    if (at == 0) return cp949_unmapped;
  }
  if (at < end) {
    const unsigned length = end - at;
    if (take(at, length, static_cast<unsigned>(starts >> at) & ((1U << length) - 1U)) == 0)
      return cp949_unmapped;
  }
  return static_cast<std::size_t>(o - out);
}

// The bytes p[0, length) of a block (length <= 64), zero past them, read
// without touching a byte past them: a short block's whole words by masked
// loads, its last one to three bytes put in their word. Inlined: it is
// much of a short line's cost, and a call passes the vectors in memory.
[[gnu::always_inline]] inline void load_block(const Byte* p, std::size_t length, __m256i& lo, __m256i& hi) {
  if (length == 64) {
    lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return;
  }
  const auto words = static_cast<int>(length / 4);
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  lo = _mm256_maskload_epi32(reinterpret_cast<const int*>(p), _mm256_cmpgt_epi32(_mm256_set1_epi32(words), index));
  hi = _mm256_maskload_epi32(reinterpret_cast<const int*>(p + 32),
                             _mm256_cmpgt_epi32(_mm256_set1_epi32(words - 8), index));
  const Byte* rest = p + 4 * (length / 4);
  std::uint32_t last = 0;
  switch (length % 4) {
    case 3: last |= std::uint32_t{rest[2]} << 16; [[fallthrough]];
    case 2: last |= std::uint32_t{rest[1]} << 8; [[fallthrough]];
    case 1: last |= rest[0]; break;
    default: break;
  }
  const __m256i word = _mm256_set1_epi32(static_cast<int>(last));
  lo = _mm256_blendv_epi8(lo, word, _mm256_cmpeq_epi32(_mm256_set1_epi32(words), index));
  hi = _mm256_blendv_epi8(hi, word, _mm256_cmpeq_epi32(_mm256_set1_epi32(words - 8), index));
}

// The top bits of a block's 64 bytes, bit i for byte i.
std::uint64_t top_bits(__m256i lo, __m256i hi) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))} << 32;
}

// ISO-2022-KR 64 bytes at a time, a mail line mostly in one block: the
// shift state of every byte from the block's shift bytes (a prefix parity
// where they alternate, as they do), the 8th bits flipped under one mask,
// the shift bytes and designators squeezed out. The last bytes, fewer than
// a block, are read as a block padded with zero bytes. An escape in a
// block's last three bytes, which may begin a designator that goes on past
// it, is decoded by itself with the bytes before it.
std::size_t decode_iso2022kr(const Byte* s, std::size_t n, Byte* out) {
  const auto spread = [](std::uint64_t m) {  // 0x80 in byte k where bit k of m is set, for 32 bits
    const __m256i each = _mm256_shuffle_epi8(
        _mm256_set1_epi32(static_cast<int>(m & 0xffffffffU)),
        _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(each, bit), bit), _mm256_set1_epi8(-128));
  };
  Byte* o = out;
  bool is_shifted = false;
  // One byte, or one switch (a designator is four bytes): where the next
  // step starts.
  const auto step = [&](std::size_t at) {
    if (is_iso_switch(s[at])) return at + decode_iso_switch(s + at, n - at, is_shifted, o);
    *o++ = is_shifted ? shifted(s[at]) : s[at];
    return at + 1;
  };
  for (std::size_t i = 0; i < n;) {
    const std::size_t length = std::min<std::size_t>(64, n - i);
    __m256i lo;
    __m256i hi;
    load_block(s + i, length, lo, hi);
    const auto mask = [&lo, &hi](char c) {
      const __m256i b = _mm256_set1_epi8(c);
      return top_bits(_mm256_cmpeq_epi8(lo, b), _mm256_cmpeq_epi8(hi, b));
    };
    const std::uint64_t escapes = mask('\x1b');
    if ((escapes >> 61) != 0 && i + 64 < n) [[unlikely]] {
      const std::size_t at = i + 61 + static_cast<std::size_t>(std::countr_zero(escapes >> 61));
      while (i < at) i = step(i);
      i = step(i);
      continue;
    }
    std::uint64_t designators = 0;
    if (escapes != 0) {
      const std::uint64_t d = escapes & mask('$') >> 1 & mask(')') >> 2 & mask('C') >> 3;
      designators = d | d << 1 | d << 2 | d << 3;
    }
    const std::uint64_t outs = mask('\x0e');
    const std::uint64_t switches = outs | mask('\x0f');
    // The state after the last shift byte at or before each byte; when
    // one does not alternate (a shift-out while shifted), they are taken
    // one by one.
    std::uint64_t state = switches;
    for (const int by : {1, 2, 4, 8, 16, 32}) state ^= state << by;
    state ^= is_shifted ? ~std::uint64_t{0} : 0;
    if ((outs & ~state) != 0 || (switches & ~outs & state) != 0) {
      state = is_shifted ? ~std::uint64_t{0} : 0;
      for (std::uint64_t rest = switches; rest != 0; rest &= rest - 1) {
        const std::uint64_t from = ~std::uint64_t{0} << std::countr_zero(rest);
        state = (outs & rest & (~rest + 1)) != 0 ? state | from : state & ~from;
      }
    }
    is_shifted = (state >> (length - 1) & 1U) != 0;
    const std::uint64_t flip = state & ~(mask(' ') | mask('\t') | mask('\n') | mask('\r'));
    const std::uint64_t in_block = length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
    const std::uint64_t kept = ~(switches | designators) & in_block;
    const __m256i lo_out = _mm256_xor_si256(lo, spread(flip));
    const __m256i hi_out = _mm256_xor_si256(hi, spread(flip >> 32));
    Byte* const to = o;
    const auto sixteen = [kept](unsigned k) { return static_cast<unsigned>(kept >> (16 * k) & 0xffffU); };
    std::size_t written = Sse2::compact(_mm256_castsi256_si128(lo_out), sixteen(0), to);
    written += Sse2::compact(_mm256_extracti128_si256(lo_out, 1), sixteen(1), to + written);
    written += Sse2::compact(_mm256_castsi256_si128(hi_out), sixteen(2), to + written);
    written += Sse2::compact(_mm256_extracti128_si256(hi_out, 1), sixteen(3), to + written);
    o += written;
    i += length;
  }
  return static_cast<std::size_t>(o - out);
}

// is_euc_kr 64 bytes at a time: the bytes from 0x80 up, whether each is
// in A1..FE, and whether they pair up (each run's pairs as the CP949
// blocks find them, none left without its trail but at the block's end).
bool is_euc_kr(const Byte* s, std::size_t n) {
  const __m256i first_lead = _mm256_set1_epi8(static_cast<char>(0xa1));
  const __m256i span = _mm256_set1_epi8(0xfe - 0xa1);
  const auto in_a1_fe = [&](__m256i v) {
    const __m256i t = _mm256_sub_epi8(v, first_lead);
    return _mm256_cmpeq_epi8(_mm256_min_epu8(t, span), t);
  };
  std::uint64_t open = 0;  // a lead byte left open before the block (bit 0)
  for (std::size_t i = 0; i < n; i += 64) {
    const std::size_t length = std::min<std::size_t>(64, n - i);
    __m256i lo;
    __m256i hi;
    load_block(s + i, length, lo, hi);
    const std::uint64_t high = top_bits(lo, hi);
    if ((high | open) == 0) continue;
    if ((high & ~top_bits(in_a1_fe(lo), in_a1_fe(hi))) != 0) return false;
    if ((high & open) != open) return false;  // the open lead's trail
    const std::uint64_t leads = cp949_pair_starts(high & ~open);
    if ((leads & ~(high >> 1) & ~(std::uint64_t{1} << 63)) != 0) return false;
    open = leads >> 63;
  }
  return open == 0;
}

// The bytes of UTF-8 that are wrong, found 32 at a time by looking each
// byte up with the one before it (by nibbles, in three tables whose
// bits name the faults a pair of bytes can show) and checking that a lead
// of three or four bytes has its continuations. A fault is marked at the
// byte that shows it, never before the character's first byte: at the
// latest it is the byte after the character, which for a character cut by
// a line end is that line's '\n'. A lead before a '\n' is not held
// against the bytes after it, so each fault falls in the line it spoils.
class Utf8Faults {
 public:
  // The faults of the 32 bytes of v, which come after those of `before`.
  static __m256i of(__m256i v, __m256i before) {
    const __m256i carried = _mm256_permute2x128_si256(before, v, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(v, carried, 15);
    const __m256i prev2 = _mm256_alignr_epi8(v, carried, 14);
    const __m256i prev3 = _mm256_alignr_epi8(v, carried, 13);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble);
    const __m256i low1 = _mm256_and_si256(prev1, nibble);
    const __m256i high2 = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    const __m256i pair = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(table(first_high), high1), _mm256_shuffle_epi8(table(first_low), low1)),
        _mm256_shuffle_epi8(table(second_high), high2));
    const __m256i newline = _mm256_set1_epi8('\n');
    const __m256i after_line_end = _mm256_or_si256(_mm256_cmpeq_epi8(prev1, newline), _mm256_cmpeq_epi8(prev2, newline));
    const __m256i must_continue = _mm256_andnot_si256(
        after_line_end,
        _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(0xe0 - 0x80)),
                                         _mm256_subs_epu8(prev3, _mm256_set1_epi8(0xf0 - 0x80))),
                         _mm256_set1_epi8(static_cast<char>(0x80))));
    return _mm256_xor_si256(pair, must_continue);
  }

 private:
  static constexpr Byte too_short = 1 << 0;  // a lead, then no continuation
  static constexpr Byte too_long = 1 << 1;   // ASCII, then a continuation
  static constexpr Byte overlong_3 = 1 << 2;
  static constexpr Byte too_large = 1 << 3;
  static constexpr Byte surrogate = 1 << 4;
  static constexpr Byte overlong_2 = 1 << 5;
  static constexpr Byte too_large_1000 = 1 << 6;
  static constexpr Byte overlong_4 = 1 << 6;
  static constexpr Byte two_continuations = 1 << 7;
  static constexpr Byte carry = too_short | too_long | two_continuations;
  static constexpr Byte large = carry | too_large | too_large_1000;

  // By the first byte's high nibble.
  alignas(16) static constexpr Byte first_high[16] = {
      too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
      two_continuations, two_continuations, two_continuations, two_continuations,
      too_short | overlong_2, too_short, too_short | overlong_3 | surrogate,
      too_short | too_large | too_large_1000 | overlong_4};
  // By its low nibble.
  alignas(16) static constexpr Byte first_low[16] = {
      carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry, carry | too_large,
      large, large, large, large, large, large, large, large, large | surrogate, large, large};
  // By the second byte's high nibble.
  alignas(16) static constexpr Byte second_high[16] = {
      too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
      too_long | overlong_2 | two_continuations | overlong_3 | too_large_1000 | overlong_4,
      too_long | overlong_2 | two_continuations | overlong_3 | too_large,
      too_long | overlong_2 | two_continuations | surrogate | too_large,
      too_long | overlong_2 | two_continuations | surrogate | too_large,
      too_short, too_short, too_short, too_short};

  static __m256i table(const Byte (&t)[16]) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
  }
};

// utf8_lines_end 64 bytes at a time: the block's faults and line ends as
// masks, then its lines from them.
std::size_t utf8_lines_end(const Byte* s, std::size_t n, bool utf8) {
  const __m256i newline = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  std::size_t line = 0;  // the start of the line under way
  bool broken = false;   // it has a fault
  __m256i before = zero;
  for (std::size_t at = 0; at < n; at += 64) {
    const std::size_t length = std::min<std::size_t>(64, n - at);
    __m256i lo;
    __m256i hi;
    load_block(s + at, length, lo, hi);
    const std::uint64_t in_block = length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
    const std::uint64_t faults =
        ~top_bits(_mm256_cmpeq_epi8(Utf8Faults::of(lo, before), zero), _mm256_cmpeq_epi8(Utf8Faults::of(hi, lo), zero)) &
        in_block;
    const std::uint64_t ends = top_bits(_mm256_cmpeq_epi8(lo, newline), _mm256_cmpeq_epi8(hi, newline));
    before = hi;
    // The start of the line that holds the first bit of a mask: after the
    // last line end before it.
    const auto line_of_first = [&](std::uint64_t mask) {
      const std::uint64_t earlier = ends & ((mask & -mask) - 1);
      return earlier == 0 ? line : at + 64 - static_cast<std::size_t>(std::countl_zero(earlier));
    };
    if (utf8) {
      if (faults != 0) return line_of_first(faults);
      if (ends != 0) line = at + 64 - static_cast<std::size_t>(std::countl_zero(ends));
      continue;
    }
    // A line without a fault: from its start a carry runs through the
    // bytes that are neither a fault nor a line end, and lands on its end.
    const std::uint64_t starts = ends << 1 | (broken ? 0U : 1U);
    const std::uint64_t clean = (~(faults | ends) + starts) & ends & ~faults;
    if (clean != 0) return line_of_first(clean);
    if (ends == 0) {
      broken = broken || faults != 0;
    } else {
      const auto last = static_cast<unsigned>(63 - std::countl_zero(ends));
      line = at + last + 1;
      broken = (faults >> last >> 1) != 0;
    }
  }
  if (line >= n) return n;
  // The last line may end in a character cut short.
  for (std::size_t k = std::max(line, n - std::min<std::size_t>(n, 3)); k < n; ++k) {
    const std::size_t left = n - k;
    if (s[k] >= (left == 1 ? 0xc0 : left == 2 ? 0xe0 : 0xf0)) broken = true;
  }
  return broken == utf8 ? line : n;
}

constexpr Kernels avx2_table() {
  Kernels k = kernels_of<Avx2>(Isa::avx2);
  k.first_look_block = first_look_block;
  k.decode_qp = decode_qp;
  k.convert_cp949_block = convert_cp949_block;
  k.decode_iso2022kr = decode_iso2022kr;
  k.is_euc_kr = is_euc_kr;
  k.utf8_lines_end = utf8_lines_end;
  return k;
}

}  // namespace

const Kernels avx2_kernels = avx2_table();

}  // namespace ksmend::vec

#endif
