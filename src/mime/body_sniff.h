#ifndef KSMEND_MIME_BODY_SNIFF_H
#define KSMEND_MIME_BODY_SNIFF_H

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "mime/body_decode.h"
#include "mime/header_values.h"

namespace ksmend {

// What a body's first lines show of it, for its plan: the transfer
// encoding of a body that declares none, and the text they decode to.

// The transfer encoding that the first lines of a body that declares
// nothing show it to be in, by evidence plain text cannot give:
// Quoted-Printable when most lines are so typed and "=XX" escapes of the
// bytes an encoder must escape stand in them; Base64 when its lines are all
// in the alphabet and either two or more of them have one full length (40
// to 76 letters of both cases, a multiple of 4; the last may be shorter),
// or the whole decodes to text of at least `least_decoded_text` bytes that
// reads as text (words; letters of the scripts mail is written in, in
// UTF-8 or as KS X 1001 Hangul). Else none.
enum class BodyEncoding { none, quoted_printable, base64 };
[[nodiscard]] BodyEncoding undeclared_body_encoding(std::span<const std::string_view> lines);
constexpr std::size_t least_decoded_text = 18;

// The first lines of a Quoted-Printable or Base64 body as they are after
// transfer decoding, up to the line that brings the decoded text to
// `most_lines` line ends, into `start.bytes`.
// The lines of the start are those before the first that may be only the
// window of a longer one (as long as the window), as the body takes them.
void decoded_sample(std::span<const std::string_view> lines, TransferEncoding e, DecodedStart& start,
                    std::size_t most_lines = std::numeric_limits<std::size_t>::max());

// The first lines may end inside a character (a Base64 line of 57 bytes
// cuts a Hangul syllable in two): the part that ends it is yet to come, so
// the sample is judged without it, read either way (UTF-8, then CP949).
[[nodiscard]] std::string_view without_cut_character(std::string_view sample);

// The first `count` lines of decoded text, whole; or all of it when it
// holds fewer, less a character cut at its end unless it is `whole`.
[[nodiscard]] std::string_view first_decoded_lines(std::string_view text, std::size_t count, bool whole);

// Whether a Quoted-Printable line may decode to an 8-bit byte: it holds
// one, or an escape of one ("=8." to "=F.").
[[nodiscard]] bool may_decode_to_high_byte(std::string_view line);

}  // namespace ksmend

#endif
