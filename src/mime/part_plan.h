#ifndef KSMEND_MIME_PART_PLAN_H
#define KSMEND_MIME_PART_PLAN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset_names.h"
#include "classify/line_policy.h"
#include "mime/body_decode.h"
#include "mime/header_block.h"
#include "nomsb/restorer.h"

namespace ksmend {

// What a part of a message gets.
struct PartPlan {
  enum class Action {
    copy,          // every byte as it is: not text, an attachment, or not
                   // what it declares
    text,          // decoded and converted by its declarations
    forced_lines,  // a message that declares nothing, under -7 -b -i -q:
                   // every line through the forced decoder, as without --mime
  };

  Action action = Action::copy;
  TransferEncoding encoding = TransferEncoding::none;  // the transfer decoding
  // What the bytes are in after transfer decoding: what the part declares,
  // or what its bytes showed a label that names no charset, or Korean
  // labelled Latin-1, to be. ISO-2022-KR is shifted to CP949 on the way.
  Charset::Kind charset_kind = Charset::none;
  std::string charset_name;  // as declared, language suffix removed
  bool undeclared = false;   // a message with no MIME-Version and no Content-Type
  bool nomsb = false;        // its lines read as stripped Korean (NoMSB): restored
  // For each of the first lines, whether the detector judged it stripped:
  // the lines come again in order, and are not judged twice.
  std::vector<std::uint8_t> judged_nomsb;  // 1: stripped
  // A transfer-encoded part's first lines, decoded for judging: the body
  // goes on from them.
  DecodedStart decoded_start;

  // What the header must now say: the charset the written bytes carry
  // (empty: unchanged), 8bit for the transfer encoding, and MIME-Version
  // for a message that declared nothing.
  std::string new_charset;
  bool eight_bit = false;
  bool add_mime_version = false;
  // An HTML part whose charset changes: its <meta> must say so too.
  bool rewrite_meta = false;
  // A transfer-encoded part under a label whose charset its bytes decide,
  // or that may hold stripped text, whose first decoded lines are all
  // ASCII (and not stripped), and which may go on: more of its lines may
  // change the plan (see plan_part).
  bool wants_more_lines = false;

  // The charset of the decoded bytes, for the output.
  [[nodiscard]] Charset charset() const { return {charset_kind, charset_name}; }
  // Where the body's lines stand, for the line policy: as they come, or
  // once transfer-decoded (encoded words in decoded text are text).
  [[nodiscard]] LineContext body_context(bool decoded) const;
};

// How many lines of the body a plan must see: none for a part that is
// copied or needs no judging, `judged_decoded_lines` of a transfer-encoded
// one, else up to `judged_lines` (its charset, its transfer encoding,
// stripped text).
[[nodiscard]] std::size_t lines_to_judge(const HeaderBlock& block);
constexpr std::size_t judged_lines = 32;
// A transfer-encoded part is judged by fewer: they are decoded twice.
constexpr std::size_t judged_decoded_lines = 8;
constexpr std::size_t judged_bytes = std::size_t{64} << 10;
// The encoded lines peeked to find a transfer-encoded part's first
// `judged_lines` decoded lines, when it is judged on as many.
constexpr std::size_t judged_encoded_lines = 128;
// A body is shown stripped by at least this many bytes of lines that read
// as stripped (line ends included): four syllables and an end.
constexpr std::size_t least_nomsb_bytes = 9;

// What a part's body shows of itself: its first lines, more of them where
// a first plan wants more lines, and whether the lines given are all the
// body has (nothing is to come, and nothing is cut).
struct BodyStart {
  std::span<const std::string_view> first_lines;
  std::span<const std::string_view> more_lines;
  bool whole = false;
};

// What the run asks of every part: the output charset, whether a line mode
// is forced, the detector that judges the lines that may be stripped.
struct PlanRun {
  Charset output;
  bool forced = false;
  NomsbDetector* detector = nullptr;
};

// Peeks at the first lines of a body without taking them: up to
// `most_lines` lines, at most `most_counted` of them not blank and
// `most_bytes` in all; `whole` says that they are all the body has. The
// lines are the peeker's own, valid until its next peek (a view, not a
// list made for the call: that would be gone on return).
using PeekBody = std::function<std::span<const std::string_view>(
    std::size_t most_counted, std::size_t most_lines, std::size_t most_bytes, bool& whole)>;

// The plan for a part from its header block and the first lines of its
// body, as many as lines_to_judge asks for.
//
// A transfer-encoded part is judged by its first `judged_decoded_lines`
// lines, decoded. Where those hold no 8-bit byte and its label is Latin-1
// or names no charset (whose bytes decide what they are; under a Korean or
// US-ASCII label Korean that comes later is read as Korean all the same),
// or is Korean or none and they are not stripped, the plan
// `wants_more_lines`: where more_lines_matter for up to
// `judged_encoded_lines` of the body's lines, it is made again with them,
// and is then judged by its first `judged_lines` decoded lines, as its
// output, 8-bit text now, is judged when it is read again: Korean that
// comes later under such a label is converted on the first run, not
// garbled as Latin-1 or left to the second, and stripped text after a
// forwarded header is restored on the first run, as it would be on the
// second.
//
// Decoded lines that may go on are judged without a character cut at
// their end (the rest of it is yet to come), unless the body is whole.
[[nodiscard]] PartPlan plan_part(const HeaderBlock& block, const PlanRun& run, const PeekBody& peek);

}  // namespace ksmend

#endif
