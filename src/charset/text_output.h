#ifndef KSMEND_CHARSET_TEXT_OUTPUT_H
#define KSMEND_CHARSET_TEXT_OUTPUT_H

#include <string_view>

#include "charset/charset_names.h"
#include "charset/iconv_handle.h"
#include "common/byte_sink.h"

namespace ksmend {

// The output charset: KSC-5601 (EUC-KR, and CP949's extra syllables as
// they came) or UTF-8. It converts bytes in a charset to the output
// charset, and nothing else: every writer of text goes through one.
// ISO-2022-KR is shifted to CP949 before it gets here.
class TextOutput {
 public:
  virtual ~TextOutput() = default;

  // The output charset, as a label names it.
  [[nodiscard]] virtual Charset charset() const = 0;

  // Whether text in `from` reaches the output byte for byte, so that a
  // caller may decode straight into the output.
  [[nodiscard]] virtual bool writes_as_is(Charset from) const = 0;

  // Whether a whole line in `from` is written otherwise than it is.
  [[nodiscard]] virtual bool writes_otherwise(std::string_view line, Charset from) const = 0;

  // Text in pieces of any size (a piece may end inside a line, even inside
  // a character).
  virtual void write(std::string_view bytes, Charset from, ByteSink& out) = 0;

  // Writes the unfinished line that write() holds, as it is: at the end
  // of a stretch of text, and before anything else is written.
  virtual void finish_line(ByteSink& out) = 0;

  // A whole piece of text (an encoded word, a header's own text), written
  // at once. Returns false, having written nothing, when it has no form in
  // the output charset: a charset that is none or that iconv(3) does not
  // know, bytes that do not fit their charset.
  virtual bool convert(std::string_view bytes, Charset from, ByteSink& out) = 0;
};

// KSC-5601 output: text in a Korean charset, or declared in none, is
// written as it is, and so is text of a part that keeps its own charset;
// whole pieces in another charset are converted to CP949.
class KsOutput final : public TextOutput {
 public:
  [[nodiscard]] Charset charset() const override { return cp949_charset; }
  [[nodiscard]] bool writes_as_is(Charset /*from*/) const override { return true; }
  [[nodiscard]] bool writes_otherwise(std::string_view /*line*/, Charset /*from*/) const override {
    return false;
  }
  void write(std::string_view bytes, Charset /*from*/, ByteSink& out) override {
    out.append(bytes);
  }
  void finish_line(ByteSink& /*out*/) override {}
  bool convert(std::string_view bytes, Charset from, ByteSink& out) override;

 private:
  CachedIconv iconv_{"CP949"};
};

}  // namespace ksmend

#endif
