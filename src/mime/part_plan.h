#ifndef KSMEND_MIME_PART_PLAN_H
#define KSMEND_MIME_PART_PLAN_H

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charset/text_output.h"
#include "mime/header_block.h"
#include "nomsb/restorer.h"

namespace ksmend {

// What a part of a message gets.
struct PartPlan {
  enum class Action {
    copy,          // every byte as it is: not text, or not what it declares
    text,          // decoded and converted by its declarations
    forced_lines,  // a message that declares nothing, under -7 -b -i -q:
                   // every line through the forced decoder, as without --mime
  };
  // Where the bytes of a text part come from, after transfer decoding.
  enum class Source {
    korean,  // CP949 and its aliases, or nothing declared (Korean mail)
    iso,     // ISO-2022-KR: shifted to CP949
    utf8,    // UTF-8
    other,   // another charset: kept, or through iconv(3) to UTF-8
  };

  Action action = Action::copy;
  TransferEncoding encoding = TransferEncoding::none;  // the transfer decoding
  Source source = Source::korean;
  std::string charset;      // as declared, language suffix removed
  bool declared = false;    // a charset other than us-ascii is declared
  bool undeclared = false;  // a message with no MIME-Version and no Content-Type
  bool stripped = false;    // its lines read as stripped Korean: restored
  // For each of the first lines, whether the detector judged it stripped:
  // the lines come again in order, and are not judged twice.
  std::vector<bool> judged_stripped;

  // What the header must now say: the charset the written bytes carry
  // (empty: unchanged), 8bit for the transfer encoding, and MIME-Version
  // for a message that declared nothing.
  std::string new_charset;
  bool eight_bit = false;
  bool add_mime_version = false;
  // An HTML part whose charset changes: its <meta> must say so too.
  bool rewrite_meta = false;

  // What the decoded bytes are, for the output charset.
  [[nodiscard]] TextCharset text_charset() const;
};

// How many lines of the body a plan must see: none, the first non-blank
// one (a Base64 body may not be Base64), or up to `judged_lines` (text that
// may be stripped, or a message that declares nothing).
[[nodiscard]] std::size_t lines_to_judge(const HeaderBlock& block);
constexpr std::size_t judged_lines = 32;
constexpr std::size_t judged_bytes = std::size_t{64} << 10;

// The plan for a part from its header block, the first lines of its body
// (as many as lines_to_judge asks for) and the run's options: `utf8` for
// UTF-8 output, `forced` for a forced line mode. `detector` judges the
// lines that may be stripped.
[[nodiscard]] PartPlan plan_part(const HeaderBlock& block,
                                 std::span<const std::string_view> first_lines, bool utf8,
                                 bool forced, StrippedText& detector);

}  // namespace ksmend

#endif
