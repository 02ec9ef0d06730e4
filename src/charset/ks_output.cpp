#include <cstddef>

#include "charset/charset_names.h"
#include "charset/text_output.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

// Whether CP949 bytes are plain EUC-KR: every pair within KS X 1001.
bool is_euc_kr(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) continue;
    if (c < 0xa1 || c == 0xff || i + 1 == bytes.size()) return false;
    const auto t = static_cast<unsigned char>(bytes[++i]);
    if (t < 0xa1 || t == 0xff) return false;
  }
  return true;
}

class Cp949Words final : public AdjacentWordsJoined {
 public:
  Cp949Words(TextOutput& output, ByteSink& scratch, ByteSink& out)
      : output_(output), scratch_(scratch), out_(out) {}

 private:
  void write_literal(std::string_view bytes) override { out_.append(bytes); }
  void write_word(const EncodedWord& w) override {
    scratch_.clear();
    decode_encoded_text(w.encoding, w.text, scratch_);
    if (output_.convert_named(w.charset, scratch_.view(), out_).empty()) out_.append(w.whole);
  }

  TextOutput& output_;
  ByteSink& scratch_;
  ByteSink& out_;
};

}  // namespace

void KsOutput::write_header_line(std::string_view line, ByteSink& out) {
  if (!words_by_charset_) {
    decode_header_line(line, out);
    return;
  }
  Cp949Words parts(*this, word_, out);
  scan_header_line(line, parts);
  parts.finish();
}

std::string_view KsOutput::convert_named(std::string_view charset, std::string_view bytes,
                                         ByteSink& out) {
  switch (charset_family(charset)) {
    case CharsetFamily::cp949:
      out.append(bytes);
      return charset_without_language(charset);
    case CharsetFamily::iso2022kr:
      decode_iso2022kr_line(bytes, out);
      return "euc-kr";
    case CharsetFamily::utf8:
    case CharsetFamily::other:
      break;
  }
  const std::string_view from = charset_family(charset) == CharsetFamily::utf8
                                    ? std::string_view("UTF-8")
                                    : charset_without_language(charset);
  converted_.clear();
  if (!iconv_.convert(from, bytes, converted_)) return {};
  out.append(converted_.view());
  return is_euc_kr(converted_.view()) ? "euc-kr" : "cp949";
}

}  // namespace ksmend
