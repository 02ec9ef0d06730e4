#ifndef KSMEND_VECTOR_BYTE_TESTS_H
#define KSMEND_VECTOR_BYTE_TESTS_H

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "vector/kernels.h"

// Everything here has internal linkage and no library type: this header is
// compiled into the AVX2 kernels' file too, and a function or table shared
// with the rest of the program could be taken from that file's AVX2 code
// on a processor without it. (For the same reason these tests are not made
// of the byte classes in common/; a static_assert where both are seen
// checks that they agree.)
namespace ksmend::vec {
namespace {

// A value for each byte.
struct ByteTable {
  Byte of[256];
};

// The byte tests of the kernels, one byte at a time: the scalar kernels'
// definition, and what the vector kernels are checked against.
constexpr bool is_scan_sign(Byte c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f || c == '=';
}

constexpr bool is_base64_letter(Byte c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

constexpr bool is_base64_line_byte(Byte c) {
  return is_base64_letter(c) || c == '=' || c == '\r' || c == '\n';
}

constexpr bool is_pair_candidate(Byte lead, Byte next) {
  return lead >= '0' && lead <= 'H' && next >= 0x21 && next <= 0x7e;
}

constexpr bool is_ks_lead(Byte c) { return c >= '0' && c <= 'H'; }
constexpr bool is_printable(Byte c) { return c > 0x20 && c < 0x7f; }
// A digit or one of . / : < ?: two of them are a number or a time.
constexpr bool is_numeric_context(Byte c) {
  return (c >= '.' && c <= ':') || c == '<' || c == '?';
}

constexpr bool is_iso_switch(Byte c) { return c == 0x1b || c == 0x0e || c == 0x0f; }

// Blanks and line ends keep their value in a shifted run.
constexpr Byte shifted(Byte c) {
  const bool keep = c == ' ' || c == '\t' || c == '\n' || c == '\r';
  return static_cast<Byte>(c ^ (keep ? 0U : 0x80U));
}

constexpr Byte base64_value_of(Byte c) {
  if (c >= 'A' && c <= 'Z') return static_cast<Byte>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<Byte>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<Byte>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

constexpr ByteTable make_base64_table() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; ++c) t.of[c] = base64_value_of(static_cast<Byte>(c));
  return t;
}
constexpr ByteTable base64_table = make_base64_table();

// The 6-bit value of a Base64 letter; 0 for any other byte.
inline Byte base64_value(Byte c) { return base64_table.of[c]; }

constexpr Byte not_hex = 0xff;

// The value of each hex digit byte (either case), not_hex for every other.
constexpr ByteTable make_hex_values() {
  ByteTable t{};
  for (unsigned c = 0; c < 256; ++c) {
    t.of[c] = not_hex;
    if (c >= '0' && c <= '9') t.of[c] = static_cast<Byte>(c - '0');
    if (c >= 'A' && c <= 'F') t.of[c] = static_cast<Byte>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') t.of[c] = static_cast<Byte>(c - 'a' + 10);
  }
  return t;
}
constexpr ByteTable hex_values = make_hex_values();

// The byte of a Quoted-Printable escape "=XX" at s (left bytes in all),
// or -1 when s holds none: not two hex digits, or "=00" where it is not a
// byte. Callers branch on it, so that a run of escapes is not one chain of
// dependent loads.
inline int qp_escape(const Byte* s, std::size_t left, bool zero_pair_is_byte) {
  if (left < 3) return -1;
  const unsigned high = hex_values.of[s[1]];
  const unsigned low = hex_values.of[s[2]];
  const unsigned v = high << 4 | low;
  if ((high | low) < 16 && (v != 0 || zero_pair_is_byte)) return static_cast<int>(v);
  return -1;
}

// Decodes the Quoted-Printable sign ('=' or '_') at s[i] to *o, and moves
// both on. The escape's branch is taken as likely, so that a run of
// escapes is not one chain of dependent loads.
inline void decode_qp_sign(const Byte* s, std::size_t n, bool zero_pair_is_byte, std::size_t& i,
                           Byte*& o) {
  if (const int v = qp_escape(s + i, n - i, zero_pair_is_byte); s[i] == '=' && v >= 0) [[likely]] {
    *o++ = static_cast<Byte>(v);
    i += 3;
  } else {
    *o++ = s[i] == '_' ? ' ' : s[i];
    ++i;
  }
}

// Four Base64 letters to three bytes; bytes outside the alphabet count 0.
inline void decode_base64_quad(const Byte* s, Byte* out) {
  const unsigned v = unsigned{base64_value(s[0])} << 18 | unsigned{base64_value(s[1])} << 12 |
                     unsigned{base64_value(s[2])} << 6 | base64_value(s[3]);
  out[0] = static_cast<Byte>(v >> 16);
  out[1] = static_cast<Byte>(v >> 8 & 0xff);
  out[2] = static_cast<Byte>(v & 0xff);
}

// One step of ISO-2022-KR decoding at a switch byte (s[0], with left bytes
// in all): updates the shift state, writes a lone escape, and returns the
// input bytes it takes.
inline std::size_t decode_iso_switch(const Byte* s, std::size_t left, bool& is_shifted, Byte*& out) {
  if (s[0] == 0x0e) {
    is_shifted = true;
  } else if (s[0] == 0x0f) {
    is_shifted = false;
  } else if (left > 3 && s[1] == '$' && s[2] == ')' && s[3] == 'C') {
    return 4;  // the designator
  } else {
    *out++ = is_shifted ? shifted(s[0]) : s[0];  // a lone escape
  }
  return 1;
}

// The model's first look (Kernels::first_look_block) at one place.
inline std::uint32_t first_look_entry(const Byte* s, const std::uint32_t* table) {
  return table[unsigned{s[0]} | unsigned{s[1]} << 8];
}
inline bool first_look_passes(std::uint32_t before, std::uint32_t here, std::uint32_t next) {
  return (before & first_look_field) + (next >> 10 & first_look_field) + first_look_bias > here >> 20;
}

// The places start .. start + 63 below n - 1, one by one.
inline std::uint64_t first_look_block_by_place(const Byte* s, std::size_t n, std::size_t start,
                                               const std::uint32_t* table, std::uint32_t before) {
  const std::size_t end = start + 64 < n - 1 ? start + 64 : n - 1;
  std::uint64_t marks = 0;
  std::uint32_t here = first_look_entry(s + start, table);
  for (std::size_t i = start; i < end; ++i) {
    const std::uint32_t next = i + 2 < n ? first_look_entry(s + i + 1, table) : 0;
    marks |= std::uint64_t{first_look_passes(before, here, next)} << (i - start);
    before = here;
    here = next;
  }
  return marks;
}

// Writes the UTF-8 bytes of a CP949 step, and one byte more that the
// next store overwrites.
inline void store_step(Byte* o, std::uint32_t step) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(o, &step, 4);
  } else {
    o[0] = static_cast<Byte>(step & 0xffU);
    o[1] = static_cast<Byte>(step >> 8 & 0xffU);
    o[2] = static_cast<Byte>(step >> 16 & 0xffU);
  }
}

// Bit k set where byte k of a CP949 block may start a pair: a byte 0x81
// or above followed by a possible trail byte (0x41..0xfe). Reads 65
// bytes. The bytes are tested in a fixed-length loop, which compiles to
// vector code, and their answers (0 or 1 a byte) gathered eight at a time
// by a multiplication that moves byte j's low bit to bit 56 + j.
inline std::uint64_t cp949_lead_candidates(const Byte* p) {
  Byte lead[64];
  for (std::size_t k = 0; k < 64; ++k) {
    const unsigned next = p[k + 1];
    lead[k] = static_cast<Byte>(static_cast<unsigned>(p[k] >= 0x81) & static_cast<unsigned>(next >= 0x41) &
                                static_cast<unsigned>(next != 0xff));
  }
  std::uint64_t m = 0;
  for (std::size_t g = 0; g < 64; g += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, lead + g, 8);
    m |= ((w * 0x0102040810204080ULL) >> 56) << g;
  }
  return m;
}

// Where pairs start, given where they may: in each run of candidates the
// first starts a pair, the next is its trail, and so on. Adding a run's
// lowest bit to the candidates carries through the whole run, which marks
// the runs that start at an even (or odd) position.
inline std::uint64_t cp949_pair_starts(std::uint64_t candidates) {
  constexpr std::uint64_t even = 0x5555555555555555ULL;
  const std::uint64_t starts = candidates & ~(candidates << 1);
  const std::uint64_t even_runs = candidates & ~(candidates + (starts & even));
  const std::uint64_t odd_runs = candidates & ~(candidates + (starts & ~even));
  return (even_runs & even) | (odd_runs & ~even);
}

// The pairs of a block from its candidates (see convert_cp949_block).
inline std::uint64_t cp949_block_pairs(std::uint64_t candidates, unsigned first, unsigned end) {
  const std::uint64_t in_block = end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
  return cp949_pair_starts(candidates & ~std::uint64_t{first}) & in_block;
}

// The pairs at the bits of `starts` from s[from] to s[end - 1], a pair at
// a time: the bytes before each pair, then its step.
inline std::size_t convert_cp949_pairs(const Byte* s, std::size_t from, unsigned end, std::uint64_t starts,
                                       const std::uint32_t* steps, Byte* out) {
  Byte* o = out;
  bool unmapped = false;
  while (starts != 0) {
    const auto k = static_cast<std::size_t>(__builtin_ctzll(starts));
    starts &= starts - 1;
    // The bytes before the pair, eight at a time (k - from is at most 63).
    const std::size_t gap = k - from;
    std::memcpy(o, s + from, 8);
    if (gap > 8) std::memcpy(o + 8, s + from + 8, gap - 8);
    o += gap;
    const std::uint32_t step = steps[std::size_t{s[k]} << 8 | s[k + 1]];
    unmapped |= step >> 26 != 2;
    store_step(o, step);
    o += step >> 24 & 3U;
    from = k + 2;
  }
  if (unmapped) return cp949_unmapped;
  if (from < end) {
    std::memcpy(o, s + from, end - from);
    o += end - from;
  }
  return static_cast<std::size_t>(o - out);
}

inline std::size_t convert_cp949_block_by_pairs(const Byte* s, unsigned first, unsigned end,
                                                const std::uint32_t* steps, Byte* out, bool* crosses) {
  const std::uint64_t starts = cp949_block_pairs(cp949_lead_candidates(s), first, end);
  *crosses = (starts >> (end - 1) & 1U) != 0;
  return convert_cp949_pairs(s, first, end, starts, steps, out);
}

// EUC-KR is ASCII and pairs of bytes A1..FE: every byte from 0x80 up is in
// A1..FE, and each run of them is of even length. For each 8 bytes' set
// of bytes from 0x80 up (bit k for byte k), with a lead byte left open
// before them or not: bit 1, whether they pair up; bit 0, whether a lead
// is left open after them.
constexpr std::array<std::uint8_t, 512> euc_kr_pairing = [] {
  std::array<std::uint8_t, 512> t{};
  for (unsigned open_before = 0; open_before < 2; ++open_before) {
    for (unsigned high = 0; high < 256; ++high) {
      unsigned open = open_before;
      bool pairs = true;
      for (unsigned k = 0; k < 8; ++k) {
        const unsigned is_high = high >> k & 1U;
        pairs = pairs && (open == 0 || is_high != 0);
        open = open != 0 ? 0 : is_high;
      }
      t[open_before * 256 + high] = static_cast<std::uint8_t>((pairs ? 2U : 0U) | open);
    }
  }
  return t;
}();

// is_euc_kr eight bytes at a time: Korean beside ASCII defeats a branch
// per byte.
inline bool is_euc_kr_by_words(const Byte* s, std::size_t n) {
  constexpr std::uint64_t eighth_bits = 0x8080808080808080ULL;
  constexpr std::uint64_t low_bits = 0x7f7f7f7f7f7f7f7fULL;
  std::size_t i = 0;
  unsigned open = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, s + i, 8);
    const std::uint64_t high = w & eighth_bits;
    if ((high | open) == 0) continue;
    // A byte from 0x80 up has its low seven bits in 0x21..0x7e: adding
    // 0x5f sets bit 7 from 0x21 up, adding 1 sets it at 0x7f alone (no
    // carry leaves a byte either way).
    const std::uint64_t seven = w & low_bits;
    const std::uint64_t from_21 = seven + 0x5f5f5f5f5f5f5f5fULL;
    const std::uint64_t at_7f = seven + 0x0101010101010101ULL;
    if ((high & (~from_21 | at_7f)) != 0) return false;
    // Bit 7 of each byte gathered into eight bits, byte k at bit k.
    const auto set = static_cast<unsigned>(((high >> 7) * 0x0102040810204080ULL) >> 56);
    const std::uint8_t paired = euc_kr_pairing[open * 256 + set];
    if ((paired & 2U) == 0) return false;
    open = paired & 1U;
  }
  for (; i < n; ++i) {
    const Byte c = s[i];
    if (c < 0x80) {
      if (open != 0) return false;
      continue;
    }
    if (c < 0xa1 || c == 0xff) return false;
    open ^= 1U;
  }
  return open == 0;
}

// Whether the eight bytes at p are all ASCII.
inline bool ascii_word(const Byte* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ULL) == 0;
}

// Where the first zero byte of the n at p is, or n.
inline std::size_t first_zero_byte(const Byte* p, std::size_t n) {
  std::size_t k = 0;
  while (k < n && p[k] != 0) ++k;
  return k;
}

// The length of the well-formed UTF-8 character at s (1 for ASCII), of
// the n bytes there, or 0 where none starts: shortest forms only, no
// surrogates, nothing above U+10FFFF.
inline std::size_t utf8_char_length(const Byte* s, std::size_t n) {
  if (n == 0) return 0;
  const unsigned c = s[0];
  if (c < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80;  // the range of the second byte
  unsigned high = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    length = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    length = 3;
    if (c == 0xe0) low = 0xa0;   // no overlong forms
    if (c == 0xed) high = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    length = 4;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if ((s[k] & 0xc0U) != 0x80U) return 0;
  return length;
}

// utf8_lines_end a line at a time.
inline std::size_t utf8_lines_end_by_lines(const Byte* s, std::size_t n, bool utf8) {
  for (std::size_t line = 0; line < n;) {
    const void* const newline = std::memchr(s + line, '\n', n - line);
    const std::size_t end = newline != nullptr ? static_cast<std::size_t>(static_cast<const Byte*>(newline) - s) + 1 : n;
    bool valid = true;
    for (std::size_t i = line; i < end;) {
      if (i + 8 <= end && ascii_word(s + i)) {
        i += 8;
        continue;
      }
      const std::size_t length = utf8_char_length(s + i, end - i);
      if (length == 0) {
        valid = false;
        break;
      }
      i += length;
    }
    if (valid != utf8) return line;
    line = end;
  }
  return n;
}

}  // namespace
}  // namespace ksmend::vec

#endif
