/*
 * Settles which charset a piece of mail text is in, from its declared label, from its bytes, or
 * from both. A label goes through charset_named, which tries the alias table first and iconv(3)
 * last; the resulting kind and the text then go to judged_charset, which lets the bytes overrule
 * some labels. written_label turns the outcome back into a name for the output. Nothing here keeps
 * state, but a Charset's name may be a view into the caller's label, so the label must outlive it.
 */
#include "charset/charset_names.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "charset/iconv_handle.h"
#include "charset/utf8.h"
#include "common/ascii_case.h"
#include "common/byte_scan.h"
#include "vector/kernels.h"

namespace ksmend {

namespace {

struct Alias {
  std::string_view name;
  Charset::Kind kind;
  bool code_page_949 = false;  // one of Microsoft's names for it
};

// Names Korean mail used, most of them for CP949 in fact: Microsoft's
// mailers wrote its extra syllables under ks_c_5601-1987.
constexpr std::array<Alias, 25> aliases = {{
    {"euc-kr", Charset::cp949},
    {"euckr", Charset::cp949},
    {"x-euc-kr", Charset::cp949},
    {"ks_c_5601-1987", Charset::cp949, true},
    {"ks_c_5601", Charset::cp949, true},
    {"ksc5601", Charset::cp949},
    {"ksc_5601", Charset::cp949},
    {"cp949", Charset::cp949, true},
    {"uhc", Charset::cp949, true},
    {"windows-949", Charset::cp949, true},
    {"ms949", Charset::cp949, true},
    {"iso-2022-kr", Charset::iso2022kr},
    {"utf-8", Charset::utf8},
    {"utf8", Charset::utf8},
    {"us-ascii", Charset::us_ascii},
    {"ascii", Charset::us_ascii},
    {"iso-8859-1", Charset::latin1},
    {"iso8859-1", Charset::latin1},
    {"iso_8859-1", Charset::latin1},
    {"latin1", Charset::latin1},
    {"l1", Charset::latin1},
    {"windows-1252", Charset::latin1},
    {"cp1252", Charset::latin1},
    {"x-cp1252", Charset::latin1},
    {"iso-8859-15", Charset::other},
}};

// Longer than any charset name iconv(3) or IANA knows.
constexpr std::size_t longest_name = 64;

// Leaves out '/', which starts suffixes such as "//TRANSLIT" in some iconv implementations, and
// the zero byte, which would cut the name short in iconv_knows.
bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':' || c == '+';
}

// The copy supplies the terminating zero that a string_view need not have.
bool iconv_knows(std::string_view name) {
  const std::string copy(name);
  return IconvHandle("UTF-8", copy.c_str()).ok();
}

bool is_hangul_lead(unsigned char c) { return c >= 0xb0 && c <= 0xc8; }
bool is_ks_trail(unsigned char c) { return c >= 0xa1 && c <= 0xfe; }

}  // namespace

// Without a '*', find gives npos and the whole name stays; "*ko" leaves an empty name, which
// charset_named takes as no charset.
std::string_view charset_without_language(std::string_view name) noexcept {
  return name.substr(0, name.find('*'));
}

Charset charset_named(std::string_view label) {
  const std::string_view bare = charset_without_language(label);
  if (bare.empty()) return no_charset;
  for (const Alias& a : aliases)
    if (same_name(bare, a.name)) return {a.kind, bare};
  // The length and byte tests come first, so that iconv(3) is never asked about an arbitrary
  // string from a header.
  if (bare.size() <= longest_name && std::ranges::all_of(bare, is_name_byte) && iconv_knows(bare))
    return {Charset::other, bare};
  return {Charset::unknown, bare};
}

Charset charset_of_bytes(std::string_view bytes) {
  const bool high = std::ranges::any_of(bytes, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (!high) return no_charset;
  if (is_valid_utf8(bytes)) return utf8_charset;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) continue;
    if (c == 0x80 || c == 0xff || i + 1 == bytes.size()) return {Charset::unknown, {}};
    const auto t = static_cast<unsigned char>(bytes[++i]);
    const bool trail = (t >= 0x41 && t <= 0x5a) || (t >= 0x61 && t <= 0x7a) || (t >= 0x81 && t <= 0xfe);
    // Leads from 0xc7 up pair only with trails from 0xa1, as CP949's extra syllables end before
    // them: 0x81 0x41 passes, 0xc7 0x41 does not.
    if (!trail || (c >= 0xc7 && t < 0xa1)) return {Charset::unknown, {}};
  }
  return cp949_charset;
}

// Narrower than the cp949 kind: "ksc5601" is read as CP949 too, yet gives false here.
bool is_code_page_949_name(std::string_view label) {
  const std::string_view bare = charset_without_language(label);
  return std::ranges::any_of(aliases, [bare](const Alias& a) { return a.code_page_949 && same_name(bare, a.name); });
}

bool reads_as_euc_kr_hangul(std::string_view bytes, std::size_t enough) {
  std::size_t pairs = 0;
  std::size_t hangul = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) continue;
    // One byte that does not pair rejects the whole text, however much Hangul came before.
    if (!is_ks_trail(c) || i + 1 == bytes.size() ||
        !is_ks_trail(static_cast<unsigned char>(bytes[i + 1])))
      return false;
    ++i;
    ++pairs;
    hangul += static_cast<std::size_t>(is_hangul_lead(c));
  }
  // Symbols and Hanja beside the Hangul, but mostly Hangul.
  return hangul >= enough && 2 * hangul >= pairs;
}

bool is_euc_kr(std::string_view bytes) noexcept {
  return vec::kernels().is_euc_kr(reinterpret_cast<const vec::Byte*>(bytes.data()), bytes.size());
}

bool is_read_as_korean(Charset::Kind k) {
  return k == Charset::none || k == Charset::us_ascii || k == Charset::cp949 || k == Charset::iso2022kr;
}

// Unlike is_read_as_korean, leaves out US-ASCII.
bool may_be_nomsb_charset(Charset::Kind k) {
  return k == Charset::none || k == Charset::cp949 || k == Charset::iso2022kr;
}

// These are the kinds that judged_charset has cases for; keep the two in step.
bool is_judged_by_bytes(Charset::Kind k) {
  return k == Charset::latin1 || k == Charset::us_ascii || k == Charset::unknown;
}

Charset::Kind judged_charset(Charset declared, std::string_view text) {
  switch (declared.kind) {
    case Charset::latin1:
      return reads_as_euc_kr_hangul(text, least_hangul_pairs) ? Charset::cp949 : Charset::latin1;
    case Charset::us_ascii: {
      // 8-bit bytes under US-ASCII: what they read as, Korean first.
      if (!has_high_byte(text.data(), text.size())) return Charset::us_ascii;
      // Must precede charset_of_bytes, which tries UTF-8 first: 0xc2 0xa1 four times is valid as
      // both, and is CP949 here but UTF-8 under an unknown label.
      if (reads_as_euc_kr_hangul(text, least_hangul_pairs)) return Charset::cp949;
      const Charset::Kind k = charset_of_bytes(text).kind;
      return k == Charset::utf8 || k == Charset::cp949 ? k : Charset::unknown;
    }
    case Charset::unknown: {
      // Pure ASCII gives none here, which the next line turns back into unknown.
      const Charset::Kind k = charset_of_bytes(text).kind;
      return k == Charset::utf8 || k == Charset::cp949 ? k : Charset::unknown;
    }
    default:
      return declared.kind;
  }
}

// UTF-8 is tested first, so kept UTF-8 text is named so whatever the output; text with no charset
// or US-ASCII counts as Korean and becomes "euc-kr" or "cp949".
std::string written_label(Charset output, Charset text, bool cp949_extras) {
  if (output.kind == Charset::utf8 || text.kind == Charset::utf8) return "utf-8";
  if (is_read_as_korean(text.kind)) return cp949_extras ? "cp949" : "euc-kr";
  return std::string(text.name);
}

}  // namespace ksmend
