#ifndef KSMEND_VECTOR_KERNELS_SIMD_H
#define KSMEND_VECTOR_KERNELS_SIMD_H

// The vector kernels, written once over a set of vector operations W (one
// struct per width) and compiled once per instruction set. Everything here
// has internal linkage, so the copy built for AVX2 never stands in for
// another. A set may name a narrower one as its Half: the part of a line
// too short for a wide block takes a narrow one before going byte by byte,
// since mail lines are short (28 bytes in ISO-2022-KR mail).

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vector/byte_tests.h"

namespace ksmend::vec {
namespace {

// The lowest set bit's position (bits is never zero).
inline std::size_t lowest(std::uint32_t bits) {
  return static_cast<std::size_t>(__builtin_ctz(bits));
}

template <class W>
constexpr bool has_half = !std::is_void_v<typename W::Half>;

template <class W>
typename W::V below(typename W::V x, Byte bound) {  // x < bound, unsigned
  return W::eq(W::min(x, W::splat(static_cast<Byte>(bound - 1))), x);
}

template <class W>
typename W::V any_of(typename W::V c, Byte a, Byte b) {
  return W::or_(W::eq(c, W::splat(a)), W::eq(c, W::splat(b)));
}

// The first of the positions [0, m) that test T finds, where m is n less
// T::reach (how many bytes past its block the test reads), or m when none
// is. Whole blocks first; the last, partial block is taken again as the
// last whole block that fits, its first bits dropped.
template <class W, class T>
std::size_t first_position(const Byte* s, std::size_t n) {
  if (n <= T::reach) return 0;
  const std::size_t m = n - T::reach;
  if (m < W::width) {
    if constexpr (has_half<W>) {
      return first_position<typename W::Half, T>(s, n);
    } else {
      std::size_t i = 0;
      while (i < m && !T::at(s + i)) ++i;
      return i;
    }
  }
  std::size_t i = 0;
  for (; i + W::width <= m; i += W::width)
    if (const std::uint32_t bits = T::template block<W>(s + i)) return i + lowest(bits);
  if (i == m) return m;
  const std::size_t start = m - W::width;
  const std::uint32_t bits = T::template block<W>(s + start) & (~std::uint32_t{0} << (i - start));
  return bits != 0 ? start + lowest(bits) : m;
}

struct ScanSign {
  static constexpr std::size_t reach = 0;
  template <class W>
  static std::uint32_t block(const Byte* p) {
    const auto c = W::load(p);
    const auto line_text = W::or_(any_of<W>(c, '\t', '\n'), W::eq(c, W::splat('\r')));
    const auto control = W::andnot(line_text, below<W>(c, 0x20));
    return W::bits(W::or_(control, any_of<W>(c, 0x7f, '=')));
  }
  static bool at(const Byte* p) { return is_scan_sign(*p); }
};

struct NotBase64Letter {
  static constexpr std::size_t reach = 0;
  template <class W>
  static typename W::V letters(typename W::V c) {
    const auto letter = below<W>(W::sub(W::or_(c, W::splat(0x20)), W::splat('a')), 26);
    const auto digit = below<W>(W::sub(c, W::splat('0')), 10);
    const auto plus_or_slash = W::eq(W::or_(c, W::splat(0x04)), W::splat('/'));
    return W::or_(W::or_(letter, digit), plus_or_slash);
  }
  template <class W>
  static std::uint32_t block(const Byte* p) {
    return ~W::bits(letters<W>(W::load(p))) & W::all_bits;
  }
  static bool at(const Byte* p) { return !is_base64_letter(*p); }
};

struct NotBase64 {
  static constexpr std::size_t reach = 0;
  template <class W>
  static std::uint32_t block(const Byte* p) {
    const auto c = W::load(p);
    const auto others = W::or_(W::eq(c, W::splat('=')), any_of<W>(c, '\r', '\n'));
    return ~W::bits(W::or_(NotBase64Letter::letters<W>(c), others)) & W::all_bits;
  }
  static bool at(const Byte* p) { return !is_base64_line_byte(*p); }
};

struct RunOfFive {
  static constexpr std::size_t reach = 4;
  template <class W>
  static std::uint32_t block(const Byte* p) {
    const auto c = W::load(p);
    return W::bits(W::and_(W::and_(W::eq(c, W::load(p + 1)), W::eq(c, W::load(p + 2))),
                           W::and_(W::eq(c, W::load(p + 3)), W::eq(c, W::load(p + 4)))));
  }
  static bool at(const Byte* p) { return p[0] == p[1] && p[0] == p[2] && p[0] == p[3] && p[0] == p[4]; }
};

struct PairCandidate {
  static constexpr std::size_t reach = 1;
  template <class W>
  static std::uint32_t block(const Byte* p) {
    const auto lead = below<W>(W::sub(W::load(p), W::splat('0')), 'H' - '0' + 1);
    const auto next = below<W>(W::sub(W::load(p + 1), W::splat(0x21)), 0x7e - 0x21 + 1);
    return W::bits(W::and_(lead, next));
  }
  static bool at(const Byte* p) { return is_pair_candidate(p[0], p[1]); }
};

struct HighByte {
  static constexpr std::size_t reach = 0;
  template <class W>
  static std::uint32_t block(const Byte* p) {
    return W::bits(W::load(p));
  }
  static bool at(const Byte* p) { return *p >= 0x80; }
};

template <class W>
std::size_t line_ends(const Byte* s, std::size_t n, std::size_t most, std::size_t* ends) {
  std::size_t count = 0;
  if (n < W::width) {
    if constexpr (has_half<W>) {
      return line_ends<typename W::Half>(s, n, most, ends);
    } else {
      for (std::size_t i = 0; i < n && count < most; ++i)
        if (s[i] == '\n') ends[count++] = i + 1;
      return count;
    }
  }
  const auto take = [&](std::uint32_t bits, std::size_t at) {
    for (; bits != 0 && count < most; bits &= bits - 1) ends[count++] = at + lowest(bits) + 1;
  };
  std::size_t i = 0;
  for (; i + W::width <= n && count < most; i += W::width) take(W::bits(W::eq(W::load(s + i), W::splat('\n'))), i);
  // The last, partial block as the last whole one, its first bits dropped.
  if (i < n && count < most) {
    const std::size_t start = n - W::width;
    take(W::bits(W::eq(W::load(s + start), W::splat('\n'))) & (~std::uint32_t{0} << (i - start)), start);
  }
  return count;
}

template <class W>
std::size_t find_scan_sign(const Byte* s, std::size_t n) {
  return first_position<W, ScanSign>(s, n);
}

template <class W>
std::size_t find_not_base64(const Byte* s, std::size_t n) {
  return first_position<W, NotBase64>(s, n);
}

template <class W>
std::size_t find_not_base64_letter(const Byte* s, std::size_t n) {
  return first_position<W, NotBase64Letter>(s, n);
}

template <class W>
bool has_run_of_five(const Byte* s, std::size_t n) {
  return n > RunOfFive::reach && first_position<W, RunOfFive>(s, n) < n - RunOfFive::reach;
}

template <class W>
bool has_pair_candidate(const Byte* s, std::size_t n) {
  return n > PairCandidate::reach &&
         first_position<W, PairCandidate>(s, n) < n - PairCandidate::reach;
}

template <class W>
bool has_high_byte(const Byte* s, std::size_t n) {
  return first_position<W, HighByte>(s, n) < n;
}

// The '=' signs come from bits: each byte's class once, then the escapes
// and openers by shifts of 64-bit masks, with the first bytes of the next
// block (which the reach covers) shifted in from above.
template <class W>
void block_masks_of(const Byte* s, BlockMasks& masks) {
  BlockMasks m;  // filled in registers, stored once
  for (std::size_t k = 0; k < 64; k += W::width) {
    const Byte* p = s + k;
    const auto c = W::load(p);
    const auto put = [k](std::uint64_t& mask, std::uint32_t bits) { mask |= std::uint64_t{bits} << k; };
    const auto blank = any_of<W>(c, ' ', '\t');
    const auto white = W::or_(blank, any_of<W>(c, '\r', '\n'));
    put(m.line_ends, W::bits(W::eq(c, W::splat('\n'))));
    put(m.signs, ScanSign::block<W>(p));
    put(m.not_base64, NotBase64::block<W>(p));
    put(m.blanks, W::bits(blank));
    put(m.not_white, ~W::bits(white) & W::all_bits);
    put(m.runs, RunOfFive::block<W>(p));
    put(m.questions, W::bits(W::eq(c, W::splat('?'))));
    put(m.equals, W::bits(W::eq(c, W::splat('='))));
  }
  // What follows an '=' only where there is one: most blocks of most
  // lines have none.
  if (m.equals != 0) {
    std::uint64_t hex = 0, threes = 0, ds = 0;
    for (std::size_t k = 0; k < 64; k += W::width) {
      const auto c = W::load(s + k);
      const auto letter = below<W>(W::sub(W::or_(c, W::splat(0x20)), W::splat('a')), 6);
      hex |= std::uint64_t{W::bits(W::or_(below<W>(W::sub(c, W::splat('0')), 10), letter))} << k;
      threes |= std::uint64_t{W::bits(W::eq(c, W::splat('3')))} << k;
      ds |= std::uint64_t{W::bits(W::eq(c, W::splat('D')))} << k;
    }
    // The five bytes past the block, as bits 64..68.
    unsigned next_equals = 0, next_hex = 0, next_questions = 0, next_threes = 0, next_ds = 0;
    for (unsigned k = 0; k < 5; ++k) {
      const Byte b = s[64 + k];
      next_equals |= unsigned{b == '='} << k;
      next_questions |= unsigned{b == '?'} << k;
      next_threes |= unsigned{b == '3'} << k;
      next_ds |= unsigned{b == 'D'} << k;
      next_hex |= unsigned{hex_values.of[b] != not_hex} << k;
    }
    const auto ahead = [](std::uint64_t bits, unsigned next, unsigned by) {
      return bits >> by | std::uint64_t{next} << (64 - by);
    };
    const std::uint64_t e = m.equals;
    const std::uint64_t escape_at = e & ahead(hex, next_hex, 1) & ahead(hex, next_hex, 2);
    m.escape_pairs = escape_at & ahead(e, next_equals, 3) & ahead(hex, next_hex, 4) & ahead(hex, next_hex, 5);
    m.equals_3d = e & ahead(threes, next_threes, 1) & ahead(ds, next_ds, 2);
    m.openers = e & ahead(m.questions, next_questions, 1);
    m.openers_twice = m.openers & ahead(m.questions, next_questions, 2);
  }
  masks = m;
}

template <class W>
void block_masks(const Byte* s, std::size_t blocks, BlockMasks* masks) {
  for (std::size_t b = 0; b < blocks; ++b) block_masks_of<W>(s + 64 * b, masks[b]);
}

// ISO-2022-KR as mail has it, a shift-out and a shift-in around every
// word: 16 bytes at a time, the shift state of each byte worked out from
// the block's shift bytes, the 8th bits flipped under one mask, and the
// shift bytes squeezed out. An escape, rare (the designator at a line's
// start), and the last bytes, fewer than 16, are decoded one by one.
// N is a 16-byte set of operations.
template <class N>
std::size_t decode_iso2022kr_blocks(const Byte* s, std::size_t n, Byte* out) {
  static_assert(N::width == 16);
  Byte* o = out;
  bool is_shifted = false;
  std::size_t i = 0;
  // One byte, or one switch (a designator is four bytes): where the next
  // step starts.
  const auto step = [&](std::size_t at) {
    if (is_iso_switch(s[at])) return at + decode_iso_switch(s + at, n - at, is_shifted, o);
    *o++ = is_shifted ? shifted(s[at]) : s[at];
    return at + 1;
  };
  while (i + 16 <= n) {
    const auto c = N::load(s + i);
    const auto bits = [&c](Byte b) { return N::bits(N::eq(c, N::splat(b))); };
    if (const unsigned escapes = bits(0x1b); escapes != 0) {
      const std::size_t at = i + lowest(escapes);
      while (i < at) i = step(i);
      i = step(i);
      continue;
    }
    const unsigned outs = bits(0x0e);
    const unsigned switches = outs | bits(0x0f);
    // The state after the last shift byte at or before each position.
    // Shift bytes that alternate, as they do, each flip it: a prefix
    // parity. When one does not (a shift-out while shifted), they are
    // taken one by one.
    unsigned state = switches;
    state ^= state << 1;
    state ^= state << 2;
    state ^= state << 4;
    state ^= state << 8;
    state = (state ^ (is_shifted ? 0xffffU : 0U)) & 0xffffU;
    if ((outs & ~state) != 0 || (switches & ~outs & state) != 0) {
      state = is_shifted ? 0xffffU : 0U;
      for (unsigned rest = switches; rest != 0; rest &= rest - 1) {
        const unsigned from = (0xffffU << lowest(rest)) & 0xffffU;
        state = (outs & rest & (~rest + 1)) != 0 ? state | from : state & ~from;
      }
    }
    is_shifted = (state & 0x8000U) != 0;
    const unsigned keep_value = bits(' ') | bits('\t') | bits('\n') | bits('\r');
    const auto flip = N::and_(N::byte_mask(state & ~keep_value), N::splat(0x80));
    o += N::compact(N::xor_(c, flip), ~switches & 0xffffU, o);
    i += 16;
  }
  while (i < n) i = step(i);
  return static_cast<std::size_t>(o - out);
}

template <class W>
std::size_t decode_iso2022kr(const Byte* s, std::size_t n, Byte* out) {
  if constexpr (has_half<W>) {
    return decode_iso2022kr_blocks<typename W::Half>(s, n, out);
  } else {
    return decode_iso2022kr_blocks<W>(s, n, out);
  }
}

// A run of plain bytes from s, a block at a time (wide, then narrow) or
// a byte where less than a narrow block is left: the whole block is
// copied and the output moves on by the bytes before the next '=' (or
// '_'). The output never runs ahead of the input, so a block written
// where a whole block of input remains stays inside the output's n bytes.
template <class W>
std::size_t qp_run(const Byte* s, std::size_t left, bool underscore_as_space, Byte* out) {
  if (left >= W::width) {
    const auto c = W::load(s);
    const auto second = W::splat(underscore_as_space ? '_' : '=');
    const std::uint32_t signs = W::bits(W::or_(W::eq(c, W::splat('=')), W::eq(c, second)));
    W::store(out, c);
    return signs != 0 ? lowest(signs) : W::width;
  }
  if constexpr (has_half<W>) {
    return qp_run<typename W::Half>(s, left, underscore_as_space, out);
  } else {
    *out = *s;
    return 1;
  }
}

// Escapes that follow each other, as in Korean text, and a lone byte
// between two of them, are decoded without a block.
template <class W>
std::size_t decode_qp(const Byte* s, std::size_t n, bool underscore_as_space,
                      bool zero_pair_is_byte, Byte* out) {
  // Runs between escapes are short in Korean text: narrow blocks serve
  // them better than wide ones.
  if constexpr (has_half<W>) {
    return decode_qp<typename W::Half>(s, n, underscore_as_space, zero_pair_is_byte, out);
  }
  Byte* o = out;
  for (std::size_t i = 0; i < n;) {
    if (s[i] == '=' || (underscore_as_space && s[i] == '_')) {
      decode_qp_sign(s, n, zero_pair_is_byte, i, o);
    } else if (i + 1 < n && s[i + 1] == '=') {
      *o++ = s[i++];
    } else {
      const std::size_t run = qp_run<W>(s + i, n - i, underscore_as_space, o);
      o += run;
      i += run;
    }
  }
  return static_cast<std::size_t>(o - out);
}

// The byte-pair rules, 64 bytes at a time with a bit for each: which bytes
// are lead bytes, which are followed by a printable byte, which stand in a
// numeric pair. "Starts a pair" alternates along each run of lead bytes
// from the run's first, so the runs that start at even positions are found
// by one addition (adding a run's first bit clears the run), and a pair
// started by the last byte of a block carries into the next. A block
// without a whole block and one byte behind it is read from a copy padded
// with zero bytes, which start and end no pair.
template <class W, class Test>
std::uint64_t block_bits(const Byte* p, Test test) {
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < 64; k += W::width) bits |= std::uint64_t{W::bits(test(p + k))} << k;
  return bits;
}

template <class W>
typename W::V numeric_context(typename W::V c) {
  return W::or_(below<W>(W::sub(c, W::splat('.')), ':' - '.' + 1), any_of<W>(c, '<', '?'));
}

template <class W>
void restore_nomsb(const Byte* s, std::size_t n, Byte* out) {
  using N = std::conditional_t<has_half<W>, typename W::Half, W>;  // 16 bytes
  constexpr std::uint64_t even = 0x5555555555555555ULL;
  std::uint64_t carry_start = 0, carry_restored = 0;
  const auto block = [&](const Byte* p, Byte* o) {
    const std::uint64_t leads = block_bits<W>(p, [](const Byte* q) {
      return below<W>(W::sub(W::load(q), W::splat('0')), 'H' - '0' + 1);
    });
    const std::uint64_t printable_next = block_bits<W>(p, [](const Byte* q) {
      return below<W>(W::sub(W::load(q + 1), W::splat(0x21)), 0x7e - 0x21 + 1);
    });
    const std::uint64_t numeric = block_bits<W>(p, [](const Byte* q) {
      return W::and_(numeric_context<W>(W::load(q)), numeric_context<W>(W::load(q + 1)));
    });
    const std::uint64_t l = leads & ~carry_start;
    const std::uint64_t run_firsts = l & ~(l << 1);
    const std::uint64_t even_runs = l & ~(l + (run_firsts & even));
    const std::uint64_t starts = (even_runs & even) | (l & ~even_runs & ~even);
    const std::uint64_t restored = starts & printable_next & ~numeric;
    const std::uint64_t high = restored | restored << 1 | carry_restored;
    carry_start = starts >> 63;
    carry_restored = restored >> 63;
    for (std::size_t k = 0; k < 64; k += 16) {
      const auto bit7 = N::and_(N::byte_mask(static_cast<unsigned>(high >> k) & 0xffffU), N::splat(0x80));
      N::store(o + k, N::or_(N::load(p + k), bit7));
    }
  };
  std::size_t i = 0;
  for (; i + 65 <= n; i += 64) block(s + i, out + i);
  if (i < n) {
    alignas(32) Byte padded[64 + W::width] = {};
    alignas(32) Byte restored[64];
    std::memcpy(padded, s + i, n - i);
    block(padded, restored);
    std::memcpy(out + i, restored, n - i);
  }
}

// Each byte's 6-bit value, 0 outside the alphabet.
template <class W>
typename W::V base64_values(typename W::V c) {
  const auto upper = below<W>(W::sub(c, W::splat('A')), 26);
  const auto lower = below<W>(W::sub(c, W::splat('a')), 26);
  const auto digit = below<W>(W::sub(c, W::splat('0')), 10);
  auto v = W::and_(upper, W::sub(c, W::splat('A')));
  v = W::or_(v, W::and_(lower, W::sub(c, W::splat('a' - 26))));
  v = W::or_(v, W::and_(digit, W::add(c, W::splat(52 - '0'))));
  v = W::or_(v, W::and_(W::eq(c, W::splat('+')), W::splat(62)));
  return W::or_(v, W::and_(W::eq(c, W::splat('/')), W::splat(63)));
}

// Blocks of width / 4 quads; the last one is taken again where it overlaps,
// and fewer quads than a block take a narrower one, or go one by one.
// Each block's bytes are looked at for a zero byte as they are written.
template <class W>
std::size_t decode_base64(const Byte* s, std::size_t quads, Byte* out) {
  constexpr std::size_t per_block = W::width / 4;
  if (quads < per_block) {
    if constexpr (has_half<W>) {
      return decode_base64<typename W::Half>(s, quads, out);
    } else {
      for (std::size_t q = 0; q < quads; ++q) decode_base64_quad(s + 4 * q, out + 3 * q);
      return first_zero_byte(out, 3 * quads);
    }
  }
  constexpr std::uint32_t produced = (std::uint32_t{1} << (3 * per_block)) - 1;
  std::size_t first_zero = 3 * quads;
  // One loop for the whole blocks and the last, which may overlap the one
  // before it: the constants are made once.
  for (std::size_t q = 0;;) {
    const auto bytes = W::pack_base64(base64_values<W>(W::load(s + 4 * q)), out + 3 * q);
    const std::uint32_t zeros = W::bits(W::eq(bytes, W::splat(0))) & produced;
    if (zeros != 0 && first_zero == 3 * quads) [[unlikely]]
      first_zero = 3 * q + static_cast<std::size_t>(std::countr_zero(zeros));
    if (q + 2 * per_block <= quads)
      q += per_block;
    else if (q + per_block < quads)
      q = quads - per_block;
    else
      break;
  }
  return first_zero;
}


template <class W>
constexpr Kernels kernels_of(Isa isa) {
  return Kernels{
      .isa = isa,
      .find_scan_sign = find_scan_sign<W>,
      .find_not_base64 = find_not_base64<W>,
      .find_not_base64_letter = find_not_base64_letter<W>,
      .has_run_of_five = has_run_of_five<W>,
      .has_pair_candidate = has_pair_candidate<W>,
      .has_high_byte = has_high_byte<W>,
      .line_ends = line_ends<W>,
      .block_masks = block_masks<W>,
      .decode_iso2022kr = decode_iso2022kr<W>,
      .decode_qp = decode_qp<W>,
      .restore_nomsb = restore_nomsb<W>,
      .decode_base64 = decode_base64<W>,
      .first_look_block = first_look_block_by_place,  // needs a gather: see the AVX2 table
      .is_euc_kr = is_euc_kr_by_words,  // see the AVX2 table
      .utf8_lines_end = utf8_lines_end_by_lines,  // see the AVX2 table
      .convert_cp949_block = convert_cp949_block_by_pairs,  // see the AVX2 table
  };
}

}  // namespace
}  // namespace ksmend::vec

#endif
