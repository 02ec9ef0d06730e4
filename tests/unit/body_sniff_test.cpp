#include "mime/body_sniff.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/line_source.h"

namespace ksmend {
namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  MemoryLines lines(text);
  for (std::string_view l; lines.next_line(l);) out.push_back(l);
  return out;
}

// Bodies that declare nothing: decoded only on evidence plain text cannot
// give.
TEST(BodySniff, UndeclaredBodiesAreDecodedOnEvidence) {
  const struct {
    const char* name;
    std::string_view body;
    BodyEncoding encoding;
  } bodies[] = {
      {"one_word_reply", "Thanks\n", BodyEncoding::none},
      {"two_word_lines", "Yes\nNo\n", BodyEncoding::none},
      {"short_lines_of_one_length", "ABCD\nEFGH\nIJKL\n", BodyEncoding::none},
      {"hex_id", "d41d8cd98f00b204e9800998ecf8427e\n", BodyEncoding::none},
      {"lines_of_digits",
       "3589358935893589358935893589358935893589358935893589\n"
       "3589358935893589358935893589358935893589358935893589\n",
       BodyEncoding::none},
      {"block_of_full_lines",
       "v8C3obXIIMbtwfbH1MC7ILTZvcMgv62+7iC6uLTPIMDQwLsgvPYgvvi0wiCx28DatenAzCCwobXm\n"
       "x9+02S4gv8C3obXIIMbtwfbH1MC7ILTZvcMgv62+7iC6uLTPIMDQwLsgvPYgvvi0wiCx28DatenA\n"
       "zCCwobXmx9+02S4g\n",
       BodyEncoding::base64},
      {"one_line_that_decodes_to_korean", "yLjAx7TCILO7wM8gv8DIxCC8vCC9w8DUtM+02S4=\n",
       BodyEncoding::base64},
      {"one_line_that_decodes_to_english", "VGhlIG1pbnV0ZXMgb2Ygb3VyIG1lZXRpbmcu\n",
       BodyEncoding::base64},
      {"qp_escapes", "=C7=D1=B1=DB\n=B1=DB=C7=D1\n", BodyEncoding::quoted_printable},
      {"english_ending_in_equals", "the sum is x =\n10\nand more words here\n", BodyEncoding::none},
      {"english_with_an_escape_like_number", "price =10 and =20 more\nthanks\n", BodyEncoding::none},
  };
  for (const auto& b : bodies) {
    const std::vector<std::string_view> lines = lines_of(b.body);
    EXPECT_EQ(undeclared_body_encoding(lines), b.encoding) << b.name;
  }
}

// A sample cut inside a CP949 pair loses its lead byte, and only then.
// Every string of up to eight bytes of four kinds (ASCII, a lead, a byte
// that is both a trail and ASCII, a high trail), read against a walk from
// the first byte; and a long text, cut after each byte.
TEST(BodySniff, DropsALeadByteCutFromItsTrail) {
  const auto walked = [](std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) i += static_cast<unsigned char>(s[i]) >= 0x80 ? 2U : 1U;
    return i > s.size() ? s.size() - 1 : s.size();
  };
  constexpr char kinds[] = {' ', '\xb0', 'A', '\xa1'};
  for (std::size_t length = 1; length <= 8; ++length) {
    for (std::size_t code = 0; code < (std::size_t{1} << (2 * length)); ++code) {
      std::string s;
      for (std::size_t k = 0; k < length; ++k) s.push_back(kinds[code >> (2 * k) & 3U]);
      // Not UTF-8 by a leading continuation byte: read as CP949.
      s.insert(0, "\xa1\xa1");
      ASSERT_EQ(without_cut_character(s).size(), walked(s)) << code << " of " << length;
    }
  }
  std::string text;
  for (int k = 0; k < 50; ++k) text += k % 3 == 0 ? "\xc7\xd1\xb1\xdb. " : k % 3 == 1 ? "\xb0\xa1" "A" : "ab";
  for (std::size_t end = 1; end <= text.size(); ++end)
    ASSERT_EQ(without_cut_character(std::string_view(text).substr(0, end)).size(),
              walked(std::string_view(text).substr(0, end)))
        << end;
}

}  // namespace
}  // namespace ksmend
