#ifndef KSMEND_DECODE_DECODE_H
#define KSMEND_DECODE_DECODE_H

#include <string_view>

#include <string>

#include "charset/charset_names.h"
#include "charset/text_output.h"
#include "common/byte_sink.h"
#include "common/line_type.h"

// The decoders turn one line into 8-bit KSC-5601 bytes on a sink. They
// cannot fail: bytes that do not fit an encoding are copied through. Every
// byte value, NUL included, is ordinary data. Each decoder writes at most as
// many bytes as it reads.
namespace ksmend {

// How Quoted-Printable escapes read. "=XX" with two hex digits (either
// case) is the byte XX; any other '=' is itself.
struct QpRules {
  bool underscore_as_space = false;  // '_' is a space (encoded words)
  // "=00" is the byte 0 (MIME bodies). The line filter writes it as it
  // stands, so that a decoded line never holds a NUL it did not have.
  bool zero_pair_is_byte = false;
};

// Quoted-Printable text with no line structure: an encoded word's text, or
// a body line without its soft line break.
void decode_qp_text(std::string_view text, QpRules rules, ByteSink& out);

// A Quoted-Printable body line of the line filter. Returns true when it
// ends in a soft line break ('=' right before its final '\n'): the caller
// then decodes the next line, whatever it holds, as its continuation. An
// '=' that ends the input is dropped.
[[nodiscard]] bool decode_qp_line(std::string_view text, bool underscore_as_space, ByteSink& out);

// Base64, each line by itself: every byte is one 6-bit group (bytes outside
// the alphabet count as 0), groups left over at the end are dropped, and the
// result is written up to its first zero byte, which is how '=' padding
// takes effect.
void decode_base64_line(std::string_view text, ByteSink& out);

// ISO-2022-KR: drops the designator ESC $ ) C and the shift bytes and sets
// the 8th bit of every byte between shift-out and shift-in except blanks and
// line ends. Every line starts unshifted.
void decode_iso2022kr_line(std::string_view text, ByteSink& out);

// Sets the 8th bit of both bytes of every pair that would be a stripped
// Hangul syllable: a lead byte '0'..'H' and a printable byte, left to right,
// unless both bytes are numeric-context ("12", ":3").
void restore_nomsb_line(std::string_view text, ByteSink& out);

// 'B' or 'b' -> LINE_BASE64, 'Q' or 'q' -> LINE_QP, else LINE_PLAIN.
[[nodiscard]] LineType encoding_from_letter(char c) noexcept;

// Decodes the text of one encoded word by its encoding (LINE_QP with '_' as
// space, or LINE_BASE64). Never reads input.
void decode_encoded_text(LineType encoding, std::string_view word_text,
                         ByteSink& out);

// One MIME encoded word of a header line.
struct EncodedWord {
  std::string_view charset;  // as written, "EUC-KR" or "euc-kr*ko"
  LineType encoding;         // LINE_BASE64 or LINE_QP
  std::string_view text;     // still encoded
  std::string_view whole;    // from "=?" to "?="
};

// What a header line is made of, in order: literal stretches and words.
class HeaderLineParts {
 public:
  virtual ~HeaderLineParts() = default;
  virtual void literal(std::string_view bytes) = 0;
  virtual void word(const EncodedWord& word) = 0;
};

// An encoded word's bytes, decoded, and the charset they are in.
struct DecodedWord {
  std::string_view bytes;
  Charset charset;
};

// Decoded bytes under a word's charset label: ISO-2022-KR is shifted to
// CP949 (into `shifted`), and a label that names no charset is judged by
// the bytes: UTF-8 when valid, CP949 when they read so, else unknown.
DecodedWord word_in_charset(std::string_view label, std::string_view bytes, ByteSink& shifted);

// Decodes a word into `decoded`, then as word_in_charset.
DecodedWord decode_word(const EncodedWord& w, ByteSink& decoded, ByteSink& shifted);

// Parts written as RFC 2047 asks: white space between two adjacent encoded
// words is dropped, the line ends of a fold between them too. A stretch of
// white space after a word is held back until it is known whether another
// word follows; finish() writes what is held.
class AdjacentWordsJoined : public HeaderLineParts {
 public:
  void literal(std::string_view bytes) final;
  void word(const EncodedWord& word) final;
  void finish();

 protected:
  virtual void write_literal(std::string_view bytes) = 0;
  virtual void write_word(const EncodedWord& word) = 0;
  bool after_word_ = false;

 private:
  std::string held_blanks_;
};

// Writes header text in the output charset: each encoded word decoded and
// converted from the charset it names (ISO-2022-KR shifted; a label that
// names no charset read by the bytes: UTF-8 when valid, else CP949 when
// they read so); a word with no form in the output stays encoded as it
// was; white space between adjacent words goes, across a fold too. The
// header's own text goes as it is to the KSC-5601 output, and from UTF-8
// or CP949 (as the whole field reads) to UTF-8.
class HeaderWordsWriter final : public AdjacentWordsJoined {
 public:
  explicit HeaderWordsWriter(TextOutput& output);
  // A field begins: `field` is all its text (its lines), read to judge its
  // own text; its lines come one by one through line(), then end().
  void start(std::string_view field, ByteSink& out);
  void line(std::string_view text);
  void end();

 private:
  void write_literal(std::string_view bytes) override;
  void write_word(const EncodedWord& w) override;

  TextOutput& output_;
  ByteSink* out_ = nullptr;
  Charset literal_;
  ByteSink decoded_;
  ByteSink shifted_;
};

// A header line (or field) through a HeaderWordsWriter.
void write_header_words(std::string_view text, TextOutput& output, ByteSink& out);

// Hands every part of the line on, in order; the parts cover it whole.
void scan_header_line(std::string_view text, HeaderLineParts& parts);

// Whether the line holds at least one whole encoded word.
[[nodiscard]] bool has_encoded_word(std::string_view text);

// Writes a header line with every MIME encoded word ("=?charset?B?text?=",
// also the letter-first "=?B?anything?text?=") replaced by its decoded
// bytes; the charset is not looked at. Everything else is copied.
void decode_header_line(std::string_view text, ByteSink& out);

}  // namespace ksmend

#endif
