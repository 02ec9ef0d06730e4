#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "charset/iconv_handle.h"
#include "decode/decode.h"
#include "nomsb/identifiers.h"
#include "nomsb/model.h"
#include "nomsb/reader.h"
#include "nomsb/restorer.h"
#include "reference/nomsb_model_reference.h"
#include "test_util.h"

namespace ksmend {
namespace {

using namespace std::literals;

std::string restored(std::string_view line) {
  NomsbReader reader(NomsbModel::builtin());
  reader.read(line);
  ByteSink out;
  reader.write_restored(out);
  return std::string(out.view());
}

bool looks_nomsb(std::string_view line) {
  NomsbReader reader(NomsbModel::builtin());
  reader.read(line);
  return reader.looks_nomsb();
}

// The table built into the program is the one the generator describes.
TEST(NomsbModel, BuiltInTableIsTheGeneratedOne) {
  std::ifstream description(KSMEND_SOURCE_DIR "/src/nomsb/model.txt");
  std::stringstream text;
  text << description.rdbuf();
  const std::string d = text.str();
  const NomsbModel& model = NomsbModel::builtin();
  EXPECT_NE(d.find("version: " + std::string(model.version()) + "\n"), std::string::npos) << d;
  EXPECT_NE(d.find("size: " + std::to_string(model.table_size()) + "\n"), std::string::npos) << d;
  EXPECT_TRUE(model.version().starts_with("ksmend-nomsb-model 3 "));
  EXPECT_GT(model.margin(), 0U);
}

// The arrays built into the program are those the table makes when it is
// read: every cost a reading looks up, and every view, the same.
TEST(NomsbModel, BuiltArraysAreTheTablesOwn) {
  const NomsbModel& built = NomsbModel::builtin();
  const std::optional<NomsbModel> parsed = NomsbModel::parse(NomsbModel::builtin_table());
  ASSERT_TRUE(parsed.has_value());
  std::string a;
  std::string b;
  built.write_arrays(a);
  parsed->write_arrays(b);
  EXPECT_TRUE(a == b);
  ASSERT_EQ(built.ids(), parsed->ids());
  for (unsigned prev = 0; prev < built.ids(); prev += 7)
    for (unsigned id = 0; id < built.ids(); id += 13) ASSERT_EQ(built.cost(prev, id), parsed->cost(prev, id));
  std::size_t at = 0;
  const std::vector<std::uint8_t> cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2));
  EXPECT_FALSE(NomsbModel::over_arrays(cut, at).has_value());
}

TEST(NomsbModel, RejectsWhatIsNoTable) {
  const std::uint8_t junk[] = {'K', 'S', 'M', 'N', 'O', 'M', 'S', 'B', 0, 0};
  EXPECT_FALSE(NomsbModel::parse(junk).has_value());
  EXPECT_FALSE(NomsbModel::parse({}).has_value());
}

// Lines the byte-pair rules get wrong and the model gets right: stripped
// Korean (written here in EUC-KR, stripped by the test) with ASCII words, a
// number, a time, a path, a URL, and syllables both of whose stripped
// bytes are numeric-context (보 is ':8', 리 '8.', 만 '88', 도 '55').
constexpr std::string_view korean_lines[] = {
    "보고서는 내일까지 보내 주시기 바랍니다",
    "회의는 오후 12:30에 시작합니다",
    "설정 파일은 /etc/ksmend/config 에 있습니다",
    "자세한 내용은 http://www.example.org/docs 를 보십시오",
    "리눅스 커널 2.6 버전에서 만든 패키지입니다",
    "도움말을 보려면 --help 옵션을 주십시오",
    "파일 이름은 README.txt 입니다",
};

// Any KS X 1001 character, symbols and Hanja among them, and ASCII words
// beside stripped ones: options, format directives.
constexpr std::string_view mixed_lines[] = {
    "☆ 오늘 회의는 취소되었습니다 ☆",
    "우아(優雅)한 글씨로 적은 편지입니다",
    "설치하려면 --install-missing 옵션을 주십시오",
    "파일 %s 을(를) 열 수 없습니다: %d",
    // An acronym before a word: its capitals are no syllable ("CJ" is 초);
    // a name in brackets ("1>" is 굶); a name with a particle glued to it
    // ("Ca" is 춘, "lc" a Hanja).
    "BCJ 필터를 사용합니다",
    // An address in brackets with a particle glued after the bracket: the
    // address is kept, the particle read.
    "자세한 내용은 (http://www.example.org)를 보십시오",
    "자료는 (www.example.co.kr)에서 받으십시오",
    "<파일1> 을 열 수 없습니다",
    "LibreOffice Calc의 콘텍스트 메뉴",
    // Regression, issue 25: a word of letters is not cut into a Hanja and
    // letters ("xz" is 表), while a particle may follow a word ("Tab" and
    // 키 are "TabE0").
    "압축된 파일에서 xzgrep 명령을 실행합니다",
    "xz에서 xzgrep으로 찾습니다",
    "다음 열로 가려면 Tab키를 누릅니다",
    // Help output: an option column lined up with blanks is no separator
    // line, and a particle glued to an option or an address is read.
    "      --install-missing           누락된 익스텐션을 설치",
    // An option's value is read as a word of its own: a Korean placeholder
    // after '=' (the option's name is kept).
    "  --output=<파일-이름>     결과를 <파일-이름>에 씁니다",
    "  --stdout과 함께 쓰면 표준 출력으로 씁니다",
    "자세한 내용은 www.example.org에서 보십시오",
    // A particle glued to words run together, to a name and a number, and
    // a long word of syllables: none is a Base64 run, and which syllables
    // follow a letter or a digit is learnt from all of them.
    "InstallTrigger는 더 이상 사용되지 않으며 향후에 제거될 예정입니다.",
    "DHCPv6를 이용한 상태 없는 자동 설정",
    "다음 <source> 요소에서 로드하려고합니다.",
    // An English word is read whole or not at all ("Draw" is no syllable
    // and a Hanja, "Calc" none either).
    "LibreOffice Draw나 Impress의 그래픽 삽입",
    // A few words of digits alone may be Korean ("5518" is 도구, "86"
    // 마): only more of them in a row are taken for a list of numbers.
    "설명 도구 도구 모음을 엽니다",
    "마마 마 교 노래를 불렀다",
    // Korean inside brackets, beside '_'.
    "[<색인_파일>] 을 읽습니다",
    "사용법: logout [<번호>]",
    // After a blank or a bracket that follows a character, Korean goes on
    // in Korean: a Hanja in brackets after a Hangul word (冬 had stayed
    // "TO"). A menu's mnemonic is no Hanja in brackets, and a directive
    // may have Korean glued to it.
    "가을(秋)과 겨울(冬)에는 감기를 조심하세요",
    "마당 귀퉁이 장독대 옆에 봉숭아를 심었다",
    "사진 보이기(_S) 저장(_S) 선택(_S)",
    "%S님이 보낸 메일이 %d통 있습니다",
    // A particle glued to a word costs what it costs in Korean text, where
    // English text had made it dear ("systemd55" had stayed stripped);
    // placeholders and acronyms in a compiler's messages.
    "systemd도 함께 설치됩니다",
    "gcc4로 다시 컴파일했습니다",
    "Android용 앱은 따로 받으십시오",
    "'{0}' 인자의 값이 '{1}' 범위를 벗어났습니다.",
    "제 PC에서는 XML 파일이 열리지 않습니다",
    // A year with a syllable or two glued after it is no hex id ("2024년도"
    // is "20243b55"); a commit id or a checksum beside Korean stays.
    "2024년도 예산 계획을 보냅니다",
    "1500년경에 지어진 절입니다",
    "커밋 3f2a9c1e 에서 고쳤습니다",
    "해시 deadbeef01 을 확인하세요",
    // Mail of the PC-communication era: its symbols, jamo and faces.
    "사랑해요 ^^ ㅋㅋㅋ 정말 ㅠㅠ",
    "☆☆☆ 공지사항 ☆☆☆",
    "◎ 참고 자료는 내일 보내겠습니다",
    "한국(韓國)의 역사(歷史)를 배웁니다",
};

std::string euc_kr(std::string_view utf8) {
  const IconvHandle to_euc_kr("EUC-KR", "UTF-8");
  std::string in(utf8);
  std::string out(2 * in.size(), '\0');
  char* in_p = in.data();
  char* out_p = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  if (iconv(to_euc_kr.get(), &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1))
    ADD_FAILURE() << utf8;
  out.resize(out.size() - out_left);
  return out;
}

// The line as a 7-bit relay passes it on.
std::string without_8th_bit(std::string line) {
  for (char& c : line) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7fU);
  return line;
}

TEST(NomsbModel, ReadsWhatTheRulesCannot) {
  for (const std::string_view utf8 : korean_lines) {
    const std::string line = euc_kr(utf8) + "\n";
    const std::string stripped = without_8th_bit(line);
    EXPECT_TRUE(looks_nomsb(stripped)) << utf8;
    EXPECT_EQ(restored(stripped), line) << utf8;
    EXPECT_NE(test::decoded(restore_nomsb_line, stripped), line) << utf8;
  }
}

TEST(NomsbModel, ReadsAnyCharacterAndMixedLines) {
  for (const std::string_view utf8 : mixed_lines) {
    const std::string line = euc_kr(utf8) + "\n";
    const std::string stripped = without_8th_bit(line);
    EXPECT_TRUE(looks_nomsb(stripped)) << utf8;
    EXPECT_EQ(restored(stripped), line) << utf8;
  }
}

// A word is summed in counts of 16 bits, 65,535 bytes at a time: a word
// longer than that is judged by all of its bytes. A hex id of 65,538 hex
// digits (which counts that wrapped would take for 2) is kept whole, and
// the Korean around it is read.
TEST(NomsbModel, JudgesAWordLongerThanItsCountsHold) {
  const std::string id = "0x" + std::string(65537, 'A');
  std::vector<std::uint8_t> keep;
  ASSERT_TRUE(mark_identifiers(id, keep));
  EXPECT_EQ(std::count(keep.begin(), keep.end(), keep_always), static_cast<std::ptrdiff_t>(id.size()));
  const std::string line = euc_kr("커밋 ") + id + euc_kr(" 에서 고쳤습니다") + "\n";
  EXPECT_EQ(restored(without_8th_bit(line)), line);
}

// Each kind of identifier is kept by the one byte, or the length, that
// tells it from stripped text: a number by a comma or a dash alone, an
// option by its dash, an id by its hex digits, a Base64 run by its
// length. Stripped Korean stands on both sides ("0m;g" is 고사).
TEST(NomsbModel, KeepsEachKindOfIdentifierByWhatMarksItOut) {
  constexpr std::string_view identifiers[] = {
      "12,34",           "12-34",              "12:30",         "1.2.3",
      "--verbose",       "-v",                 "0319DBE0",      "QWxsIHRoZSByZXN0==",
      "/usr/share/doc",  "C:\\Windows",        "%7E%7E",        "kim35@mx.example.org",
      "mx.example.org",  "http://example.org", "<a@b.example>", "(www.example.org)",
  };
  std::vector<std::uint8_t> keep;
  for (const std::string_view id : identifiers) {
    const std::string line = "0m;g " + std::string(id) + " 0m;g\n";
    mark_identifiers(line, keep);
    for (std::size_t k = 5; k < 5 + id.size(); ++k) EXPECT_NE(keep[k], keep_none) << id << " at " << k - 5;
    EXPECT_EQ(keep[0], keep_none) << id;
  }
}

// The detector keeps its reading of the text it judged last, for the
// restoring that follows. Other bytes that later stand at the same place,
// with the same length (a buffer used again), are read afresh, not written
// with that reading.
TEST(NomsbModel, RestoresTheBytesItIsGivenNotTheOnesItJudged) {
  NomsbTextModel model(NomsbModel::builtin());
  const std::string first = without_8th_bit(euc_kr("오래된 편지함을 다시 열어 보니.") + "\n");
  std::string second = without_8th_bit(euc_kr("회의는 오후에 시작합니다 자료는") + "\n");
  ASSERT_EQ(first.size(), second.size());
  std::string buffer = first;
  ASSERT_TRUE(model.looks_nomsb(buffer));
  buffer = second;  // the same place, other bytes
  ASSERT_EQ(buffer.data(), std::string_view(buffer).data());
  ByteSink out;
  model.restore(buffer, out);
  EXPECT_EQ(out.view(), euc_kr("회의는 오후에 시작합니다 자료는") + "\n");
}

// A part's first lines are judged for its plan and restored later, other
// texts between: what is written then, and how sure it is, is what a
// fresh reading gives, whether the reading was kept or not (a long line,
// more lines than are kept, a name).
TEST(NomsbModel, LinesJudgedEarlierRestoreAsReadAfresh) {
  std::vector<std::string> lines;
  for (int k = 0; k < 60; ++k)
    lines.push_back(without_8th_bit(euc_kr("회의는 오후 " + std::to_string(k) + "시에 시작합니다") + "\n"));
  lines.push_back("He said the meeting was moved to Friday.\n");
  lines.push_back(without_8th_bit(euc_kr(std::string(3000, 'x') + " 자료는 내일 드립니다") + "\n"));
  lines.push_back(without_8th_bit("From: " + euc_kr("김철수") + " <kim@example.kr>\n"));
  const auto fresh = [](std::string_view line) {
    NomsbTextModel model(NomsbModel::builtin());
    ByteSink out;
    model.restore(line, out);
    return std::pair{std::string(out.view()), model.sureness()};
  };
  for (const std::size_t judged_first : {std::size_t{8}, std::size_t{40}, lines.size()}) {
    NomsbTextModel model(NomsbModel::builtin());
    model.keep_judgements(true);
    for (std::size_t k = 0; k < judged_first; ++k) (void)model.looks_nomsb(lines[k]);
    model.keep_judgements(false);
    (void)model.looks_nomsb("Subject: 1h C6<v\n");
    for (const std::string& line : lines) {
      ByteSink out;
      model.restore(std::string(line), out);  // elsewhere in memory
      EXPECT_EQ(std::pair(std::string(out.view()), model.sureness()), fresh(line)) << line;
    }
  }
}

TEST(NomsbModel, LeavesEnglishAlone) {
  for (const std::string_view line :
       {"He said the meeting was moved to Friday.\n"sv, "Hello World\n"sv,
        "The 3D model of Building 42 is at /srv/cad/B42.dwg\n"sv,
        "As of version 4.2, see /usr/share/doc at 12:30.\n"sv,
        // A list of numbers: every word of it a digit pair, each of which
        // a syllable's stripped form (fuzz_mime: 낮 for 37, 도 for 55).
        "37 40 43 46 49 52 55 58 61 64 67 70 73 76 79 82 85 88 Hello,\n"sv,
        "Scores 37 8 55 and 1 61 79 82 then 7 55 61\n"sv}) {
    EXPECT_FALSE(looks_nomsb(line)) << line;
    EXPECT_EQ(restored(line), line);
  }
}

TEST(NomsbModel, OnlyStrippedBytesChange) {
  const std::string line = "GQ1[\x01GQ\xb0\xb1 GQ\r\n"s;
  const std::string out = restored(line);
  ASSERT_EQ(out.size(), line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto in = static_cast<unsigned char>(line[i]);
    if (in < 0x21 || in > 0x7e) EXPECT_EQ(out[i], line[i]) << i;
    else EXPECT_EQ(static_cast<unsigned char>(out[i]) & 0x7fU, in) << i;
  }
  EXPECT_FALSE(looks_nomsb(line));  // a byte 0x80 or above
  EXPECT_EQ(restored(""), "");
}

// A display name is too short for the model to judge: a Korean name (a
// family name, one or two syllables more) is read as one, alone under
// --mime or in an address field's line under -a; English names, initials,
// numbers and other fields stay as they are.
TEST(NomsbModel, ReadsKoreanDisplayNames) {
  NomsbTextModel model(NomsbModel::builtin());
  const auto restored_by = [&model](std::string_view stripped) {
    ByteSink out;
    model.restore(stripped, out);
    return std::string(out.view());
  };
  for (const std::string_view utf8 : {"김철수"sv, "이영"sv, "은소윤"sv, "남궁민수"sv, "박 지성"sv}) {
    const std::string name = euc_kr(utf8);
    const std::string stripped = without_8th_bit(name);
    EXPECT_TRUE(model.looks_like_nomsb_name(stripped)) << utf8;
    EXPECT_EQ(restored_by(stripped), name) << utf8;
    EXPECT_TRUE(model.looks_like_nomsb_name("\"" + stripped + "\"")) << utf8;
    const std::string line = "From: " + name + " <user@example.kr>\n";
    EXPECT_TRUE(model.looks_nomsb(without_8th_bit(line))) << utf8;
    EXPECT_EQ(restored_by(without_8th_bit(line)), line) << utf8;
  }
  for (const std::string_view name : {"John Smith"sv, "HP"sv, "JH Kim"sv, "CD Projekt"sv, "1999"sv, "Lee"sv, "Park"sv})
    EXPECT_FALSE(model.looks_like_nomsb_name(name)) << name;
  for (const std::string_view line : {"From: John Smith <john@example.com>\n"sv, "Subject: AB CD\n"sv,
                                      "X-Name: 1hC6<v <kim@example.kr>\n"sv, "From: 1999 <y2k@example.com>\n"sv})
    EXPECT_FALSE(model.looks_nomsb(line)) << line;
}

// The test that turns most lines away unread must never turn away a line
// the reading takes: on Korean, mixed and English lines, and on random
// lines of the bytes stripped Hangul and English are made of, near the
// margin.
TEST(NomsbModel, TheQuickTestTurnsAwayNoLineTheReadingTakes) {
  NomsbReader reader(NomsbModel::builtin());
  const auto check = [&reader](std::string_view line) {
    reader.read(line);
    if (reader.looks_nomsb()) {
      ASSERT_TRUE(reader.might_be_nomsb(line)) << testing::PrintToString(line);
    }
  };
  for (const std::span<const std::string_view> lines : {std::span<const std::string_view>(korean_lines), std::span<const std::string_view>(mixed_lines)}) {
    for (const std::string_view utf8 : lines) {
      const std::string stripped = without_8th_bit(euc_kr(utf8) + "\n");
      EXPECT_TRUE(reader.might_be_nomsb(stripped)) << utf8;
      check(stripped);
    }
  }
  // Stripped words among English ones, in every mixture: lines on both
  // sides of the margin.
  std::vector<std::string> words;
  for (const std::span<const std::string_view> lines : {std::span<const std::string_view>(korean_lines), std::span<const std::string_view>(mixed_lines)}) {
    for (const std::string_view utf8 : lines) {
      std::istringstream in(without_8th_bit(euc_kr(utf8)));
      for (std::string word; in >> word;) words.push_back(word);
    }
  }
  for (const char* word : {"He", "said", "the", "meeting", "was", "moved", "to", "Friday.", "Building", "42", "/usr/share/doc"}) words.emplace_back(word);
  std::mt19937 rng(5601);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string line = words[pick(rng)];
    for (auto k = rng() % 10; k > 0; --k) line += " " + words[pick(rng)];
    check(line + "\n");
  }
  test::RandomLines lines("0123456789:;<=>?@ABCDEFGH !,.%()JKLabehilnorstwxyz", 0, 60, 5601);
  for (int round = 0; round < 20000; ++round) check(lines.next());
}

// The Viterbi reader against every reading of short random lines.
TEST(NomsbModel, ViterbiFindsTheBestOfAllReadings) {
  constexpr std::string_view alphabet = "GQ1[:8<?3g@;4O Hhe.2\n\xb0";
  test::RandomLines lines(alphabet, 0, 14, 1998);
  NomsbReader reader(NomsbModel::builtin());
  for (int round = 0; round < 3000; ++round) {
    const std::string line = lines.next();
    const auto best = reference::best_readings(NomsbModel::builtin(), line);
    reader.read(line);
    ByteSink out;
    reader.write_restored(out);
    ASSERT_TRUE(best.restored.contains(std::string(out.view())))
        << testing::PrintToString(line) << " -> " << testing::PrintToString(std::string(out.view())) << " best " << testing::PrintToString(*best.restored.begin()) << " " << best.cost;
  }
}

// How much of a line the model's reading makes characters: what shows a
// body stripped by the model's own evidence. Figures that read as
// syllables do not count. Regression, issue 37.
TEST(NomsbModel, ShareReadAsCharacters) {
  NomsbTextModel model(NomsbModel::builtin());
  const struct {
    std::string_view line;
    double least, most;
  } cases[] = {
      {"GQ1[@L :80|5H 1[@; @P>n :8>R=@4O4Y.\n", 0.8, 1.0},
      {"/etc, /bin, /sbin, /lib, /dev 1W8.0m /usr4B 9]5e=C 7gF. FDF<<G(/)?! 5i>n\n", 0.3, 0.8},
      {"are OK 4484 4193! 370! 20 41\n", 0.0, 0.1},
      {"See you at noon, and thanks for the minutes.\n", 0.0, 0.1},
  };
  for (const auto& c : cases) {
    (void)model.looks_nomsb(c.line);
    const double share = model.share_read_as_characters(c.line);
    EXPECT_GE(share, c.least) << c.line;
    EXPECT_LE(share, c.most) << c.line;
  }
}

}  // namespace
}  // namespace ksmend
