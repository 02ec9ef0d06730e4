#ifndef KSMEND_VECTOR_KERNELS_H
#define KSMEND_VECTOR_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace ksmend::vec {

using Byte = unsigned char;

// What judging a line asks of a block of 64 bytes, bit i for byte i,
// taken in one pass over it.
struct BlockMasks {
  std::uint64_t line_ends = 0;   // '\n'
  std::uint64_t signs = 0;       // the bytes find_scan_sign stops at
  std::uint64_t not_base64 = 0;  // the bytes find_not_base64 stops at
  std::uint64_t blanks = 0;      // ' ' and '\t'
  std::uint64_t not_white = 0;   // all but ' ', '\t', '\r' and '\n'
  std::uint64_t runs = 0;        // bytes i .. i + 4 are equal
  std::uint64_t equals = 0;      // '='
  std::uint64_t questions = 0;   // '?'
  std::uint64_t escape_pairs = 0;  // "=XX=XX" starts here (X a hex digit)
  std::uint64_t equals_3d = 0;     // "=3D" starts here
  std::uint64_t openers = 0;       // "=?" starts here
  std::uint64_t openers_twice = 0;  // "=??" starts here
};

// How many bytes block_masks reads past its last block.
inline constexpr std::size_t block_masks_reach = 5;

// The instruction sets a table of kernels is written for. Scalar is the
// reference: every other table must give its answers, byte for byte.
enum class Isa { scalar, sse2, avx2 };

const char* isa_name(Isa isa);

// The byte loops of the line core, one table per instruction set. The
// decoders and classifiers call them through kernels(), chosen once at
// start-up for the machine that runs the program.
struct Kernels {
  Isa isa;
  // The first byte that can decide a line's class in the classifier's scan
  // (a control byte other than tab and the line ends, escape, shift-out,
  // shift-in, DEL or '='), or n.
  std::size_t (*find_scan_sign)(const Byte* s, std::size_t n);
  // The first byte outside the Base64 alphabet, '=', CR and LF, or n.
  std::size_t (*find_not_base64)(const Byte* s, std::size_t n);
  // The first byte outside the Base64 alphabet, or n.
  std::size_t (*find_not_base64_letter)(const Byte* s, std::size_t n);
  // Whether five equal bytes stand in a row.
  bool (*has_run_of_five)(const Byte* s, std::size_t n);
  // Whether a byte '0'..'H' stands before a byte 0x21..0x7e.
  bool (*has_pair_candidate)(const Byte* s, std::size_t n);
  // Whether a byte is 0x80 or above.
  bool (*has_high_byte)(const Byte* s, std::size_t n);
  // Where the first lines of s end, each just past its '\n': up to `most`
  // of them, into `ends` from the start of s. Returns how many. Lines in
  // mail are short: one scan over them, not a search for each.
  std::size_t (*line_ends)(const Byte* s, std::size_t n, std::size_t most, std::size_t* ends);
  // The masks of each of `blocks` blocks of 64 bytes from s; reads
  // block_masks_reach bytes past them.
  void (*block_masks)(const Byte* s, std::size_t blocks, BlockMasks* masks);
  // Decodes an ISO-2022-KR line: bytes between shift-out and shift-in have
  // their 8th bit flipped, but for blanks and line ends; shift bytes and
  // designators (ESC $ ) C) are dropped, a lone escape is text. Returns the
  // bytes written, at most n; may write iso2022kr_slack bytes past them.
  std::size_t (*decode_iso2022kr)(const Byte* s, std::size_t n, Byte* out);
  // Decodes Quoted-Printable text: "=XX" with two hex digits is the byte XX
  // ("=00" only when zero_pair_is_byte), '_' is a space when asked for, any
  // other byte is itself. Returns the bytes written, at most n.
  std::size_t (*decode_qp)(const Byte* s, std::size_t n, bool underscore_as_space,
                           bool zero_pair_is_byte, Byte* out);
  // Restores stripped KSC-5601 by the byte-pair rules: taken left to
  // right, a byte '0'..'H' starts a pair with the byte behind it unless it
  // is the second byte of a pair; a pair whose second byte is 0x21..0x7e,
  // and whose bytes are not both digits or ". / : < ?", gains its 8th
  // bits. Writes n bytes.
  void (*restore_nomsb)(const Byte* s, std::size_t n, Byte* out);
  // Decodes quads groups of four Base64 bytes into three bytes each; bytes
  // outside the alphabet count as 0. May write up to base64_slack bytes
  // past the 3 * quads it produces. Returns where the first zero byte of
  // them is (3 * quads where none is): a line's output ends there.
  std::size_t (*decode_base64)(const Byte* s, std::size_t quads, Byte* out);
  // The stripped-text model's first look at the places start .. start + 63
  // (those below n - 1) of a line of n >= 2 bytes, all below 0x80: bit
  // i - start set when place i passes. The look reads the entries
  // E(j) = table[s[j] | s[j + 1] << 8] (E(start - 1) = before, E(n - 1) =
  // 0), each three fields of bits: ascii 0..9, gain 10..19, least 20..31;
  // place i passes when ascii of E(i - 1) + gain of E(i + 1) +
  // first_look_bias > least of E(i).
  std::uint64_t (*first_look_block)(const Byte* s, std::size_t n, std::size_t start,
                                    const std::uint32_t* table, std::uint32_t before);
  // Whether the bytes are EUC-KR: every byte from 0x80 up in A1..FE, and
  // each run of them of even length (pairs).
  bool (*is_euc_kr)(const Byte* s, std::size_t n);
  // Lines of one kind: the start of the first line of s (each but the
  // last ends in '\n') that is not well-formed UTF-8, or for utf8 false
  // the first that is, or n.
  std::size_t (*utf8_lines_end)(const Byte* s, std::size_t n, bool utf8);
  // Writes a block of CP949 text as UTF-8: the bytes s[first] .. s[end - 1]
  // (end <= 64, first 1 where s[0] is the trail of a pair before). A pair
  // starts at a byte 0x81 or above followed by one 0x41..0xfe: in each run
  // of such bytes from s[first] the first starts a pair, the next is its
  // trail, and so on (a pair at end - 1 takes s[end] for its trail, and
  // sets *crosses). A pair is written as its entry in `steps`, at
  // lead << 8 | trail, says: UTF-8 bytes in bits 0..23, first lowest, how
  // many of them in bits 24..25, how many bytes they stand for from bit
  // 26; any other byte as it is. Reads cp949_block_reach bytes from s and
  // may write 16 bytes past what it returns. Returns the bytes written, or
  // cp949_unmapped where the entry of a pair stands for other than two
  // bytes.
  std::size_t (*convert_cp949_block)(const Byte* s, unsigned first, unsigned end, const std::uint32_t* steps,
                                     Byte* out, bool* crosses);
};

inline constexpr std::size_t cp949_block_reach = 80;
inline constexpr std::size_t cp949_unmapped = ~std::size_t{0};

inline constexpr std::uint32_t first_look_field = 1023;
inline constexpr std::uint32_t first_look_bias = 2048;

inline constexpr std::size_t base64_slack = 32;
inline constexpr std::size_t iso2022kr_slack = 16;

namespace detail {
extern const Kernels* active;
}

// The best table this machine runs.
inline const Kernels& kernels() { return *detail::active; }

// Every table this machine runs, the scalar reference first.
std::span<const Kernels* const> runnable_kernels();

}  // namespace ksmend::vec

#endif
