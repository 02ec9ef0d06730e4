#ifndef KSMEND_CHARSET_CHARSET_NAMES_H
#define KSMEND_CHARSET_CHARSET_NAMES_H

#include <cstddef>
#include <string>
#include <string_view>

namespace ksmend {

// A charset as ksmend reads text in it.
struct Charset {
  enum Kind {
    none,       // nothing declared: valid UTF-8 stays, anything else is CP949
    us_ascii,   // US-ASCII declared, which Korean mailers also wrote on 8-bit text
    cp949,      // EUC-KR and its aliases: KS X 1001 and CP949's extra syllables
    iso2022kr,  // ISO-2022-KR: shifted to CP949 before it is converted
    utf8,
    latin1,     // ISO-8859-1 or Windows-1252, which Korean mailers also wrote on EUC-KR
    other,      // another charset, by `name`, for iconv(3)
    unknown,    // a label that names no charset
  };
  Kind kind = none;
  std::string_view name;  // as declared, without a language suffix; empty for none

  friend bool operator==(const Charset& a, const Charset& b) {
    return a.kind == b.kind && (a.kind != other || a.name == b.name);
  }
};

inline constexpr Charset no_charset{Charset::none, {}};
inline constexpr Charset cp949_charset{Charset::cp949, "cp949"};
inline constexpr Charset utf8_charset{Charset::utf8, "utf-8"};

// The name without an RFC 2231 language suffix ("euc-kr*ko" -> "euc-kr").
[[nodiscard]] std::string_view charset_without_language(std::string_view name) noexcept;

// The charset a label names, compared without regard to case: the names
// Korean mail used, and any other that iconv(3) knows; an empty label is
// none, anything else unknown.
[[nodiscard]] Charset charset_named(std::string_view label);

// What the bytes of a text with no usable label are: UTF-8 when they are
// valid UTF-8 with at least one byte above 0x7F, CP949 when every such byte
// pairs into a CP949 character, else unknown (and none for ASCII).
[[nodiscard]] Charset charset_of_bytes(std::string_view bytes);

// Whether bytes labelled Latin-1 (or Windows-1252, or US-ASCII) are in fact
// EUC-KR: every byte above 0x7F pairs into a KS X 1001 character, at least
// `enough` of them and at least half of them Hangul syllables. Real Latin-1
// text is not: its accented letters stand alone between ASCII letters, and
// where two stand together (u-umlaut and sharp s) they spell no Hangul.
[[nodiscard]] bool reads_as_euc_kr_hangul(std::string_view bytes, std::size_t enough);

// Whether a label is one of Microsoft's names for code page 949
// (ks_c_5601-1987, cp949, uhc, ...), whose text may hold its extra
// syllables anywhere.
[[nodiscard]] bool is_code_page_949_name(std::string_view label);

// Whether CP949 bytes are plain EUC-KR: every pair within KS X 1001.
[[nodiscard]] bool is_euc_kr(std::string_view bytes) noexcept;

// The charsets whose text is read as Korean, line by line: Korean
// (ISO-2022-KR among them), US-ASCII, or none declared.
[[nodiscard]] bool is_read_as_korean(Charset::Kind k);

// The labels of text that may have had its 8th bits stripped: Korean, or
// none.
[[nodiscard]] bool may_be_nomsb_charset(Charset::Kind k);

// The labels whose text its bytes may show to be in another charset:
// Latin-1 and US-ASCII, which Korean mailers wrote on EUC-KR, and a label
// that names no charset.
[[nodiscard]] bool is_judged_by_bytes(Charset::Kind k);

// What a label says the bytes of a text are, where they may say
// otherwise: Latin-1 is EUC-KR where it reads as Hangul (at least
// `least_hangul_pairs` syllables); 8-bit bytes under US-ASCII are EUC-KR
// so read, else UTF-8 or CP949 where valid, else unknown; under a label
// that names no charset, UTF-8 or CP949 where valid. Any other label is
// what it says.
[[nodiscard]] Charset::Kind judged_charset(Charset declared, std::string_view text);
constexpr std::size_t least_hangul_pairs = 4;

// The label that names text as it is written: "utf-8" in a UTF-8 output
// and for UTF-8 text kept; Korean as "euc-kr", or "cp949" where it holds
// (or may hold) CP949's extra syllables; any other charset by its own name.
[[nodiscard]] std::string written_label(Charset output, Charset text, bool cp949_extras);

}  // namespace ksmend

#endif
