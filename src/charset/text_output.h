#ifndef KSMEND_CHARSET_TEXT_OUTPUT_H
#define KSMEND_CHARSET_TEXT_OUTPUT_H

#include <string_view>

#include "charset/iconv_handle.h"
#include "common/byte_sink.h"

namespace ksmend {

// What decoded text is known to be on its way to the output. ISO-2022-KR
// is shifted to CP949 before it gets here.
struct TextCharset {
  enum Kind {
    guess,  // nothing declared: valid UTF-8 stays, anything else is CP949
    cp949,  // EUC-KR or one of its aliases, declared
    utf8,   // UTF-8, declared
    other,  // another declared charset, by `name`
  };
  Kind kind = guess;
  std::string_view name;
};

inline constexpr TextCharset cp949_text{TextCharset::cp949, {}};
inline constexpr TextCharset utf8_text{TextCharset::utf8, {}};

// The output charset: KSC-5601 (EUC-KR, and CP949's extra syllables as
// they came) or UTF-8. Every writer of text goes through one.
class TextOutput {
 public:
  virtual ~TextOutput() = default;

  // False when text is written as it is, so that a caller may decode
  // straight into the output.
  [[nodiscard]] virtual bool converts() const = 0;

  // Decoded text in pieces of any size (a piece may end inside a line,
  // even inside a character).
  virtual void write(std::string_view bytes, TextCharset charset, ByteSink& out) = 0;

  // Writes the unfinished line that write() holds, as it is: at the end
  // of a stretch of text, and before anything else is written.
  virtual void finish_line(ByteSink& out) = 0;

  // A header line with MIME encoded words, each decoded and written in the
  // output charset; the rest of the line as write() would.
  virtual void write_header_line(std::string_view line, ByteSink& out) = 0;

  // Bytes of the named charset in the output charset. Returns the charset
  // name that the written bytes carry, or an empty name, having written
  // nothing, when they have no form in the output charset.
  virtual std::string_view convert_named(std::string_view charset, std::string_view bytes,
                                         ByteSink& out) = 0;
};

// KSC-5601 output: decoded bytes are written as they are. With
// `words_by_charset` each encoded word is converted to CP949 from the
// charset it names (a word with no CP949 form stays encoded); without it a
// word's decoded bytes are written whatever its charset says.
class KsOutput final : public TextOutput {
 public:
  explicit KsOutput(bool words_by_charset) : words_by_charset_(words_by_charset) {}
  [[nodiscard]] bool converts() const override { return false; }
  void write(std::string_view bytes, TextCharset /*charset*/, ByteSink& out) override {
    out.append(bytes);
  }
  void finish_line(ByteSink& /*out*/) override {}
  void write_header_line(std::string_view line, ByteSink& out) override;
  std::string_view convert_named(std::string_view charset, std::string_view bytes,
                                 ByteSink& out) override;

 private:
  bool words_by_charset_;
  ByteSink word_;       // an encoded word's decoded bytes
  ByteSink converted_;  // ... through iconv(3)
  CachedIconv iconv_{"CP949"};
};

}  // namespace ksmend

#endif
