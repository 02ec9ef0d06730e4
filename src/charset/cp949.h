#ifndef KSMEND_CHARSET_CP949_H
#define KSMEND_CHARSET_CP949_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/byte_sink.h"

namespace ksmend {

// CP949 (KS X 1001 as in EUC-KR, and the extra Hangul syllables of code
// page 949) to UTF-8, by a table of every two-byte character that the
// platform's iconv(3) converts. The program's table is made when it is
// built and read where it stands; iconv(3) is asked again only where it
// was not.
class Cp949Table {
 public:
  // Asks iconv(3) for every pair; nullopt when it does not know CP949.
  static std::optional<Cp949Table> from_iconv();
  // The table built into the program, or from_iconv() where the build had
  // none.
  static std::optional<Cp949Table> builtin();

  // The table laid out to be read where it stands, and a table over such
  // bytes (nullopt where they are not one).
  void write_steps(std::string& out) const;
  static std::optional<Cp949Table> over_steps(std::span<const std::uint8_t> bytes);

  // Another table like this one, for another thread's stage: the same
  // steps, which no one writes.
  [[nodiscard]] Cp949Table copy() const { return *this; }

  // The UTF-8 form of the pair (lead, trail), packed as in `steps_`; 0
  // when the pair is no CP949 character.
  [[nodiscard]] std::uint32_t lookup(unsigned char lead, unsigned char trail) const {
    const std::uint32_t step =
        lead == jamo_row && trail == jamo_filler ? filler_ : steps_[index(lead, trail)];
    return consumed(step) == 2 ? step : 0;
  }

  // How many pairs convert.
  [[nodiscard]] std::size_t size() const;

  // Writes CP949 text as UTF-8: ASCII as it is, every pair that is a CP949
  // character converted, a syllable spelt in eight bytes of jamo as that
  // syllable, and every other byte (binary data, a pair that is no
  // character, a lead byte at the end) unchanged, so nothing is lost.
  void convert(std::string_view text, ByteSink& out) const;

  // KS X 1001's row of jamo, whose fill code begins a syllable spelt in
  // eight bytes (fill code, initial, vowel, final or fill code).
  static constexpr unsigned char jamo_row = 0xa4;
  static constexpr unsigned char jamo_filler = 0xd4;

 private:
  // One entry for every two bytes (b, next), read where b stands: the
  // UTF-8 bytes to write for b (three of them, first byte lowest), how
  // many of them count, and how many input bytes they stand for. An ASCII
  // byte, or a byte that starts no CP949 character, stands for itself.
  static constexpr std::size_t index(unsigned char b, unsigned char next) {
    return std::size_t{b} << 8 | next;
  }
  static constexpr std::uint32_t written(std::uint32_t step) { return step >> 24 & 3U; }
  static constexpr std::uint32_t consumed(std::uint32_t step) { return step >> 26; }
  static constexpr std::uint32_t pack(std::uint32_t bytes, std::uint32_t length,
                                      std::uint32_t in) {
    return bytes | length << 24 | in << 26;
  }

  Cp949Table() = default;
  static constexpr std::size_t entries = std::size_t{1} << 16;
  std::shared_ptr<const std::uint32_t[]> owned_;  // where this table made its steps
  const std::uint32_t* steps_ = nullptr;
  std::uint32_t filler_ = 0;  // the step of the fill code by itself
};

// The syllable that eight bytes of KS X 1001 jamo spell (fill code,
// initial consonant, vowel, final consonant or fill code), or nullopt when
// they spell none.
[[nodiscard]] std::optional<char32_t> jamo_syllable(std::string_view eight);

}  // namespace ksmend

#endif
