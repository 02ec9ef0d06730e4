// The reference kernels: one byte at a time, straight from the byte tests.
// The fallback where no vector table runs, so the tests are read from
// tables made of them rather than worked out byte by byte.

#include <array>

#include "vector/byte_tests.h"
#include "vector/kernels_tables.h"

namespace ksmend::vec {

namespace {

template <bool (*test)(Byte)>
constexpr std::array<bool, 256> table_of() {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = test(static_cast<Byte>(c));
  return t;
}

template <bool (*test)(Byte)>
std::size_t find_first(const Byte* s, std::size_t n) {
  static constexpr std::array<bool, 256> found = table_of<test>();
  std::size_t i = 0;
  while (i < n && !found[s[i]]) ++i;
  return i;
}

constexpr bool is_not_base64(Byte c) { return !is_base64_line_byte(c); }
constexpr bool is_not_base64_letter(Byte c) { return !is_base64_letter(c); }

// Both without an early exit: lines are short, and a loop without a
// branch a byte is one the compiler can vectorise on any processor.
bool has_run_of_five(const Byte* s, std::size_t n) {
  unsigned any = 0;
  for (std::size_t i = 0; i + 4 < n; ++i)
    any |= unsigned{s[i] == s[i + 1]} & unsigned{s[i] == s[i + 2]} & unsigned{s[i] == s[i + 3]} &
           unsigned{s[i] == s[i + 4]};
  return any != 0;
}

bool has_pair_candidate(const Byte* s, std::size_t n) {
  unsigned any = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // is_pair_candidate, as two range tests by one subtraction each.
    const auto lead = static_cast<Byte>(s[i] - '0');
    const auto next = static_cast<Byte>(s[i + 1] - 0x21);
    any |= unsigned{lead <= 'H' - '0'} & unsigned{next <= 0x7e - 0x21};
  }
  return any != 0;
}

bool has_high_byte(const Byte* s, std::size_t n) {
  Byte any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= s[i];
  return (any & 0x80U) != 0;
}

void block_masks_of(const Byte* s, BlockMasks& m) {
  m = {};
  for (unsigned i = 0; i < 64; ++i) {
    const Byte c = s[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    const bool blank = c == ' ' || c == '\t';
    if (c == '\n') m.line_ends |= bit;
    if (is_scan_sign(c)) m.signs |= bit;
    if (!is_base64_line_byte(c)) m.not_base64 |= bit;
    if (blank) m.blanks |= bit;
    if (!blank && c != '\r' && c != '\n') m.not_white |= bit;
    if (c == s[i + 1] && c == s[i + 2] && c == s[i + 3] && c == s[i + 4]) m.runs |= bit;
    if (c == '?') m.questions |= bit;
    if (c != '=') continue;
    m.equals |= bit;
    const auto hex = [](Byte x) { return hex_values.of[x] != not_hex; };
    if (hex(s[i + 1]) && hex(s[i + 2]) && s[i + 3] == '=' && hex(s[i + 4]) && hex(s[i + 5]))
      m.escape_pairs |= bit;
    if (s[i + 1] == '3' && s[i + 2] == 'D') m.equals_3d |= bit;
    if (s[i + 1] == '?') m.openers |= bit;
    if (s[i + 1] == '?' && s[i + 2] == '?') m.openers_twice |= bit;
  }
}

void block_masks(const Byte* s, std::size_t blocks, BlockMasks* masks) {
  for (std::size_t b = 0; b < blocks; ++b) block_masks_of(s + 64 * b, masks[b]);
}

std::size_t decode_iso2022kr(const Byte* s, std::size_t n, Byte* out) {
  Byte* o = out;
  bool is_shifted = false;
  for (std::size_t i = 0; i < n;) {
    if (is_iso_switch(s[i])) {
      i += decode_iso_switch(s + i, n - i, is_shifted, o);
    } else {
      *o++ = is_shifted ? shifted(s[i]) : s[i];
      ++i;
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t decode_qp(const Byte* s, std::size_t n, bool underscore_as_space,
                      bool zero_pair_is_byte, Byte* out) {
  Byte* o = out;
  for (std::size_t i = 0; i < n;) {
    if (s[i] == '=' || (underscore_as_space && s[i] == '_')) {
      decode_qp_sign(s, n, zero_pair_is_byte, i, o);
    } else {
      *o++ = s[i++];
    }
  }
  return static_cast<std::size_t>(o - out);
}

// What the restore asks of each byte, as bits of one table entry.
constexpr unsigned lead_bit = 1, printable_bit = 2, numeric_bit = 4;
constexpr std::array<Byte, 256> make_pair_classes() {
  std::array<Byte, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto b = static_cast<Byte>(c);
    t[c] = static_cast<Byte>((is_ks_lead(b) ? lead_bit : 0U) | (is_printable(b) ? printable_bit : 0U) |
                             (is_numeric_context(b) ? numeric_bit : 0U));
  }
  return t;
}
constexpr std::array<Byte, 256> pair_classes = make_pair_classes();

// "Starts a pair" is a one-bit recurrence from byte to byte, and each
// byte keeps its value or gains its 8th bit: no branch a byte.
void restore_nomsb(const Byte* s, std::size_t n, Byte* out) {
  unsigned second = 0;           // the byte at i ends a pair
  unsigned second_restored = 0;  // ... a restored one
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const unsigned here = pair_classes[s[i]];
    const unsigned next = pair_classes[s[i + 1]];
    const unsigned starts = (here & lead_bit) & (second ^ 1U);
    const unsigned numeric = (here & next & numeric_bit) >> 2;
    const unsigned restored = starts & (next >> 1) & (numeric ^ 1U);
    out[i] = static_cast<Byte>(s[i] | (restored | second_restored) << 7);
    second = starts;
    second_restored = restored;
  }
  if (n > 0) out[n - 1] = static_cast<Byte>(s[n - 1] | second_restored << 7);
}

std::size_t line_ends(const Byte* s, std::size_t n, std::size_t most, std::size_t* ends) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n && count < most; ++i)
    if (s[i] == '\n') ends[count++] = i + 1;
  return count;
}

std::size_t decode_base64(const Byte* s, std::size_t quads, Byte* out) {
  for (std::size_t q = 0; q < quads; ++q) decode_base64_quad(s + 4 * q, out + 3 * q);
  return first_zero_byte(out, 3 * quads);
}

}  // namespace

const Kernels scalar_kernels{
    .isa = Isa::scalar,
    .find_scan_sign = find_first<is_scan_sign>,
    .find_not_base64 = find_first<is_not_base64>,
    .find_not_base64_letter = find_first<is_not_base64_letter>,
    .has_run_of_five = has_run_of_five,
    .has_pair_candidate = has_pair_candidate,
    .has_high_byte = has_high_byte,
    .line_ends = line_ends,
    .block_masks = block_masks,
    .decode_iso2022kr = decode_iso2022kr,
    .decode_qp = decode_qp,
    .restore_nomsb = restore_nomsb,
    .decode_base64 = decode_base64,
    .first_look_block = first_look_block_by_place,
    .is_euc_kr = is_euc_kr_by_words,
    .utf8_lines_end = utf8_lines_end_by_lines,
    .convert_cp949_block = convert_cp949_block_by_pairs,
};

}  // namespace ksmend::vec
