#include "mime/header_output.h"

#include "charset/charset_names.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

bool is_blank_text(std::string_view s) {
  return s.find_first_not_of(" \t") == std::string_view::npos;
}

class Parts final : public HeaderLineParts {
 public:
  Parts(Cp949HeaderWords& words, ByteSink& scratch, ByteSink& out)
      : words_(words), scratch_(scratch), out_(out) {}

  void literal(std::string_view bytes) override {
    if (after_word_ && is_blank_text(bytes)) {
      held_ = bytes;
      return;
    }
    out_.append(held_);
    held_ = {};
    after_word_ = false;
    out_.append(bytes);
  }

  void word(const EncodedWord& w) override {
    held_ = {};
    scratch_.clear();
    decode_encoded_text(w.encoding, w.text, scratch_);
    ByteSink converted;
    if (words_.to_cp949(w.charset, scratch_.view(), converted)) {
      out_.append(converted.view());
    } else {
      out_.append(w.whole);  // no CP949 form: the word stays as written
    }
    after_word_ = true;
  }

  void finish() { out_.append(held_); }

 private:
  Cp949HeaderWords& words_;
  ByteSink& scratch_;
  ByteSink& out_;
  bool after_word_ = false;
  std::string_view held_;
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
