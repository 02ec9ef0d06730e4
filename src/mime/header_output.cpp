/*
 * Turns one header line into CP949 text. The scanner hands the line to a local receiver piece by
 * piece: literal bytes go straight to the output, while an encoded word is first decoded into a
 * scratch buffer and then converted by the charset it names. The receiver borrows that buffer from
 * the object that made it, so one object handles one line at a time.
 */
#include "mime/header_output.h"

#include "charset/charset_names.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

class Parts final : public AdjacentWordsJoined {
 public:
  Parts(Cp949HeaderWords& words, ByteSink& scratch, ByteSink& out)
      : words_(words), scratch_(scratch), out_(out) {}

 private:
  void write_literal(std::string_view bytes) override { out_.append(bytes); }

  void write_word(const EncodedWord& w) override {
    // The words share this buffer; uncleared, it would add the previous word's bytes to this one.
    scratch_.clear();
    decode_encoded_text(w.encoding, w.text, scratch_);
    // With no CP949 form the word stays as written (to_cp949 then writes
    // nothing).
    if (!words_.to_cp949(w.charset, scratch_.view(), out_)) out_.append(w.whole);
  }

  Cp949HeaderWords& words_;
  ByteSink& scratch_;
  ByteSink& out_;
};

}  // namespace

bool Cp949HeaderWords::to_cp949(std::string_view charset, std::string_view bytes, ByteSink& out) {
  switch (charset_family(charset)) {
    case CharsetFamily::cp949:
      out.append(bytes);
      return true;
    case CharsetFamily::iso2022kr:
      decode_iso2022kr_line(bytes, out);
      return true;
    case CharsetFamily::utf8:
    case CharsetFamily::other:
      break;
  }
  // UTF-8 under any of its names, and every other charset, through iconv(3).
  const std::string_view name = charset_family(charset) == CharsetFamily::utf8
                                    ? std::string_view("UTF-8")
                                    : charset_without_language(charset);
  return iconv_.convert(name, bytes, out);
}

void Cp949HeaderWords::write_header_line(std::string_view line, ByteSink& out) {
  Parts parts(*this, scratch_, out);
  scan_header_line(line, parts);
  parts.finish();
}

}  // namespace ksmend
