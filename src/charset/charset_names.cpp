#include "charset/charset_names.h"

#include <algorithm>
#include <array>

#include "common/ascii_case.h"

namespace ksmend {

namespace {

struct Alias {
  std::string_view name;
  CharsetFamily family;
};

// Names Korean mail used for KS X 1001 text, most of them for CP949 in
// fact: Microsoft's mailers wrote its extra syllables under ks_c_5601-1987.
constexpr std::array<Alias, 14> aliases = {{
    {"euc-kr", CharsetFamily::cp949},
    {"euckr", CharsetFamily::cp949},
    {"x-euc-kr", CharsetFamily::cp949},
    {"ks_c_5601-1987", CharsetFamily::cp949},
    {"ks_c_5601", CharsetFamily::cp949},
    {"ksc5601", CharsetFamily::cp949},
    {"ksc_5601", CharsetFamily::cp949},
    {"cp949", CharsetFamily::cp949},
    {"uhc", CharsetFamily::cp949},
    {"windows-949", CharsetFamily::cp949},
    {"ms949", CharsetFamily::cp949},
    {"iso-2022-kr", CharsetFamily::iso2022kr},
    {"utf-8", CharsetFamily::utf8},
    {"utf8", CharsetFamily::utf8},
}};

}  // namespace

std::string_view charset_without_language(std::string_view name) noexcept {
  return name.substr(0, name.find('*'));
}

CharsetFamily charset_family(std::string_view name) noexcept {
  const std::string_view bare = charset_without_language(name);
  for (const Alias& a : aliases)
    if (same_name(bare, a.name)) return a.family;
  return CharsetFamily::other;
}

}  // namespace ksmend
