#include "charset/cp949.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "charset/iconv_handle.h"
#include "vector/byte_tests.h"
#include "vector/kernels.h"

namespace ksmend {

std::optional<Cp949Table> Cp949Table::from_iconv() {
  const IconvHandle handle("UTF-8", "CP949");
  if (!handle.ok()) return std::nullopt;
  iconv_t cd = handle.get();
  const std::shared_ptr<std::uint32_t[]> owned(new std::uint32_t[entries]);
  std::uint32_t* const steps = owned.get();
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned next = 0; next < 256; ++next)
      steps[index(static_cast<unsigned char>(b), static_cast<unsigned char>(next))] = pack(b, 1, 1);
  for (unsigned lead = 0x81; lead < 0xff; ++lead) {
    for (unsigned trail = 0x41; trail < 0xff; ++trail) {
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char out[8];
      char* in_p = in;
      char* out_p = out;
      std::size_t in_left = 2;
      std::size_t out_left = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset the state
      const std::size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
      const auto length = static_cast<std::size_t>(out_p - out);
      // One character of two or three bytes (CP949 holds nothing beyond
      // the Basic Multilingual Plane, and nothing of one byte above 0x7F).
      if (r == static_cast<std::size_t>(-1) || in_left != 0 || length < 2 || length > 3)
        continue;
      std::uint32_t bytes = 0;
      for (std::size_t k = 0; k < length; ++k)
        bytes |= static_cast<std::uint32_t>(static_cast<unsigned char>(out[k])) << (8 * k);
      steps[index(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))] =
          pack(bytes, static_cast<std::uint32_t>(length), 2);
    }
  }
  Cp949Table table;
  // The fill code may begin a syllable spelt in eight bytes: the block
  // walk hands it to the byte walk, which looks at what follows.
  table.filler_ = steps[index(jamo_row, jamo_filler)];
  steps[index(jamo_row, jamo_filler)] = pack(jamo_row, 1, 1);
  table.owned_ = owned;
  table.steps_ = steps;
  return table;
}

void Cp949Table::write_steps(std::string& out) const {
  const std::uint32_t head[2] = {filler_, static_cast<std::uint32_t>(entries)};
  out.append(reinterpret_cast<const char*>(head), sizeof head);
  out.append(reinterpret_cast<const char*>(steps_), entries * sizeof(std::uint32_t));
}

std::optional<Cp949Table> Cp949Table::over_steps(std::span<const std::uint8_t> bytes) {
  std::uint32_t head[2] = {};
  if (bytes.size() != sizeof head + entries * sizeof(std::uint32_t) ||
      reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(std::uint32_t) != 0)
    return std::nullopt;
  std::memcpy(head, bytes.data(), sizeof head);
  if (head[1] != entries) return std::nullopt;
  Cp949Table table;
  table.filler_ = head[0];
  table.steps_ = reinterpret_cast<const std::uint32_t*>(bytes.data() + sizeof head);
  return table;
}

std::size_t Cp949Table::size() const {
  std::size_t count = consumed(filler_) == 2 ? 1 : 0;
  for (std::size_t i = 0; i < entries; ++i)
    count += static_cast<std::size_t>(consumed(steps_[i]) == 2);
  return count;
}

std::optional<char32_t> jamo_syllable(std::string_view eight) {
  // The initial and final consonants of U+3131..U+314E, as syllables
  // count them; `no` where a letter cannot stand there.
  constexpr unsigned char no = 0xff;
  static constexpr unsigned char initial[30] = {0,  1,  no, 2,  no, no, 3,  4,  5,  no,
                                                no, no, no, no, no, no, 6,  7,  8,  no,
                                                9,  10, 11, 12, 13, 14, 15, 16, 17, 18};
  static constexpr unsigned char final[30] = {1,  2,  3,  4,  5,  6,  7,  no, 8,  9,
                                              10, 11, 12, 13, 14, 15, 16, 17, no, 18,
                                              19, 20, 21, 22, no, 23, 24, 25, 26, 27};
  constexpr unsigned first_consonant = 0xa1;
  constexpr unsigned last_consonant = 0xbe;
  constexpr unsigned first_vowel = 0xbf;
  constexpr unsigned last_vowel = 0xd3;
  if (eight.size() < 8) return std::nullopt;
  const auto b = [eight](std::size_t k) { return static_cast<unsigned char>(eight[k]); };
  if (b(0) != Cp949Table::jamo_row || b(1) != Cp949Table::jamo_filler ||
      b(2) != Cp949Table::jamo_row || b(4) != Cp949Table::jamo_row ||
      b(6) != Cp949Table::jamo_row)
    return std::nullopt;
  const unsigned c = b(3);
  const unsigned v = b(5);
  const unsigned f = b(7);
  if (c < first_consonant || c > last_consonant || initial[c - first_consonant] == no)
    return std::nullopt;
  if (v < first_vowel || v > last_vowel) return std::nullopt;
  unsigned tail = 0;
  if (f != Cp949Table::jamo_filler) {
    if (f < first_consonant || f > last_consonant || final[f - first_consonant] == no)
      return std::nullopt;
    tail = final[f - first_consonant];
  }
  const unsigned lead = initial[c - first_consonant];
  return static_cast<char32_t>(0xac00U + (lead * 21U + (v - first_vowel)) * 28U + tail);
}

namespace {

constexpr std::size_t block = 64;

}  // namespace

// The text goes by blocks of 64 bytes. A block's pairs are found from its
// bytes alone, with no step waiting for the one before, and the block is
// written by the vector kernel; the bytes between pairs stand for
// themselves. A pair that is no character (rare) would shift what follows
// it: from there the walk goes byte by byte.
void Cp949Table::convert(std::string_view text, ByteSink& out) const {
  static_assert(pack(0, 3, 2) >> 24 == (2U << 2 | 3U), "the kernel reads steps as packed here");
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::uint32_t* const steps = steps_;
  const vec::Kernels& kernels = vec::kernels();
  // A pair becomes at most three bytes; a block may store up to sixteen
  // bytes past its end.
  char* o = out.reserve(n + n / 2 + 32);
  std::size_t i = 0;    // start of the block
  unsigned first = 0;   // 1 where the block starts with the trail of a pair
  while (i < n) {
    const std::size_t length = std::min(block, n - i);
    // The last blocks, where the kernel would read past the text, are read
    // from a copy padded with zero bytes, which start and end no pair.
    unsigned char padded[vec::cp949_block_reach];
    const unsigned char* p = s + i;
    if (i + vec::cp949_block_reach > n) {
      const std::size_t left = n - i;
      std::memcpy(padded, s + i, left);
      std::memset(padded + left, 0, sizeof padded - left);
      p = padded;
    }
    bool crosses = false;
    const std::size_t written = kernels.convert_cp949_block(p, first, static_cast<unsigned>(length), steps,
                                                            reinterpret_cast<vec::Byte*>(o), &crosses);
    if (written == vec::cp949_unmapped) [[unlikely]]
      break;
    o += written;
    first = crosses ? 1U : 0U;
    i += length;
  }

  for (i += first; i + 1 < n;) {
    if (i + 8 <= n && vec::ascii_word(s + i)) {
      std::memcpy(o, s + i, 8);
      o += 8;
      i += 8;
      continue;
    }
    if (s[i] == jamo_row && s[i + 1] == jamo_filler) {
      // A syllable spelt in eight bytes, or the fill code by itself.
      if (const auto syllable = jamo_syllable(text.substr(i, 8))) {
        *o++ = static_cast<char>(0xe0U | (*syllable >> 12));
        *o++ = static_cast<char>(0x80U | (*syllable >> 6 & 0x3fU));
        *o++ = static_cast<char>(0x80U | (*syllable & 0x3fU));
        i += 8;
      } else {
        vec::store_step(reinterpret_cast<vec::Byte*>(o), filler_);
        o += written(filler_);
        i += consumed(filler_);
      }
      continue;
    }
    const std::uint32_t step = steps[index(s[i], s[i + 1])];
    vec::store_step(reinterpret_cast<vec::Byte*>(o), step);
    o += written(step);
    i += consumed(step);
  }
  if (i < n) *o++ = static_cast<char>(s[i]);
  out.commit(o);
}

}  // namespace ksmend
