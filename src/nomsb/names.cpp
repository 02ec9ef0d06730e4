#include "nomsb/names.h"

#include <algorithm>

#include "common/char_class.h"
#include "common/header_fields.h"

namespace ksmend {

namespace {

// Family names in EUC-KR, two bytes a syllable: the commonest hundred and
// more, and those of two syllables.
constexpr std::string_view one_syllable_families =
    // 김 이 박 최 정 강 조 윤 장 임 한 오
    "\xb1\xe8\xc0\xcc\xb9\xda\xc3\xd6\xc1\xa4\xb0\xad\xc1\xb6\xc0\xb1\xc0\xe5\xc0\xd3\xc7\xd1\xbf\xc0"
    // 서 신 권 황 안 송 류 전 홍 고 문 양
    "\xbc\xad\xbd\xc5\xb1\xc7\xc8\xb2\xbe\xc8\xbc\xdb\xb7\xf9\xc0\xfc\xc8\xab\xb0\xed\xb9\xae\xbe\xe7"
    // 손 배 백 허 유 남 심 노 하 곽 성 차
    "\xbc\xd5\xb9\xe8\xb9\xe9\xc7\xe3\xc0\xaf\xb3\xb2\xbd\xc9\xb3\xeb\xc7\xcf\xb0\xfb\xbc\xba\xc2\xf7"
    // 주 우 구 민 진 나 지 엄 채 원 천 방
    "\xc1\xd6\xbf\xec\xb1\xb8\xb9\xce\xc1\xf8\xb3\xaa\xc1\xf6\xbe\xf6\xc3\xa4\xbf\xf8\xc3\xb5\xb9\xe6"
    // 공 현 함 변 염 여 추 도 소 석 선 설
    "\xb0\xf8\xc7\xf6\xc7\xd4\xba\xaf\xbf\xb0\xbf\xa9\xc3\xdf\xb5\xb5\xbc\xd2\xbc\xae\xbc\xb1\xbc\xb3"
    // 마 길 연 위 표 명 기 반 왕 금 옥 육
    "\xb8\xb6\xb1\xe6\xbf\xac\xc0\xa7\xc7\xa5\xb8\xed\xb1\xe2\xb9\xdd\xbf\xd5\xb1\xdd\xbf\xc1\xc0\xb0"
    // 인 맹 제 모 탁 국 어 은 편 용 예 봉
    "\xc0\xce\xb8\xcd\xc1\xa6\xb8\xf0\xc5\xb9\xb1\xb9\xbe\xee\xc0\xba\xc6\xed\xbf\xeb\xbf\xb9\xba\xc0"
    // 경 사 부 가 복 태 목 형 피 두 감 호
    "\xb0\xe6\xbb\xe7\xba\xce\xb0\xa1\xba\xb9\xc5\xc2\xb8\xf1\xc7\xfc\xc7\xc7\xb5\xce\xb0\xa8\xc8\xa3"
    // 음 빈 동 온 시 범 좌 팽 승 간 상 갈
    "\xc0\xbd\xba\xf3\xb5\xbf\xbf\xc2\xbd\xc3\xb9\xfc\xc1\xc2\xc6\xd8\xbd\xc2\xb0\xa3\xbb\xf3\xb0\xa5"
    // 단 견 당
    "\xb4\xdc\xb0\xdf\xb4\xe7";
constexpr std::string_view two_syllable_families =
    // 남궁 선우 제갈 황보 독고 사공 서문
    "\xb3\xb2\xb1\xc3\xbc\xb1\xbf\xec\xc1\xa6\xb0\xa5\xc8\xb2\xba\xb8\xb5\xb6\xb0\xed\xbb\xe7\xb0\xf8\xbc\xad\xb9\xae";

// Whether a and b are the stripped bytes of a Hangul syllable (every lead
// 0xB0..0xC8 with every trail 0xA1..0xFE is one).
bool is_syllable(char a, char b) {
  return a >= '0' && a <= 'H' && b >= '!' && b <= '~';
}

bool is_in(std::string_view families, std::string_view stripped) {
  for (std::size_t k = 0; k + stripped.size() <= families.size(); k += 2) {
    bool same = true;
    for (std::size_t j = 0; j < stripped.size() && same; ++j)
      same = (static_cast<unsigned char>(families[k + j]) & 0x7fU) == static_cast<unsigned char>(stripped[j]);
    if (same) return true;
  }
  return false;
}

// Whether the whole of `name` is a stripped Korean name; a number (a year)
// is none.
bool is_name(std::string_view name) {
  if (name.find_first_not_of("0123456789 ") == std::string_view::npos) return false;
  std::size_t family = 0;
  if (name.size() >= 4 && is_syllable(name[0], name[1]) && is_syllable(name[2], name[3]) &&
      is_in(two_syllable_families, name.substr(0, 4)))
    family = 4;
  else if (name.size() >= 2 && is_syllable(name[0], name[1]) && is_in(one_syllable_families, name.substr(0, 2)))
    family = 2;
  if (family == 0) return false;
  std::string_view given = name.substr(family);
  if (!given.empty() && given[0] == ' ') given.remove_prefix(1);
  if (given.size() != 2 && given.size() != 4) return false;
  for (std::size_t k = 0; k < given.size(); k += 2)
    if (!is_syllable(given[k], given[k + 1])) return false;
  return true;
}

// The name inside blanks and one pair of quotes, from `begin` up to `end`.
std::optional<TextSpan> name_between(std::string_view text, std::size_t begin, std::size_t end) {
  const TextSpan name = unquoted_span(text, begin, end);
  if (!is_name(name.of(text))) return std::nullopt;
  return name;
}

}  // namespace

std::optional<TextSpan> nomsb_korean_name(std::string_view display_name) {
  return name_between(display_name, 0, display_name.size());
}

std::optional<TextSpan> nomsb_name_in_address_line(std::string_view line) {
  // A field's name is short: most lines end here.
  constexpr std::size_t longest_field = 32;
  const std::string_view field = field_name(line.substr(0, longest_field));
  if (field.empty() || field_kind(field) != FieldKind::address_list) return std::nullopt;
  const std::size_t colon = field.size();
  // The address is the last '<': a stripped name may hold '<' too.
  const std::size_t angle = line.rfind('<');
  if (angle == std::string_view::npos || angle < colon) return std::nullopt;
  return name_between(line, colon + 1, angle);
}

}  // namespace ksmend
