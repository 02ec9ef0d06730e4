#include "charset/utf8_output.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "charset/charset_names.h"
#include "charset/utf8.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

// The parts of a header line, written as UTF-8.
class Utf8HeaderParts final : public AdjacentWordsJoined {
 public:
  Utf8HeaderParts(Utf8Output& output, bool line_is_utf8, ByteSink& word, ByteSink& out)
      : output_(output), line_is_utf8_(line_is_utf8), word_(word), out_(out) {}

 private:
  // The line as a whole is UTF-8, or CP949.
  void write_literal(std::string_view bytes) override {
    output_.write_line(bytes, line_is_utf8_ ? utf8_text : cp949_text,
                       out_);
  }
  void write_word(const EncodedWord& w) override {
    word_.clear();
    decode_encoded_text(w.encoding, w.text, word_);
    if (output_.convert_named(w.charset, word_.view(), out_).empty()) out_.append(word_.view());
  }

  Utf8Output& output_;
  bool line_is_utf8_;
  ByteSink& word_;
  ByteSink& out_;
};

}  // namespace

Utf8Output::Utf8Output(Cp949Table table) : cp949_(std::move(table)) {}

void Utf8Output::write_line(std::string_view line, TextCharset charset, ByteSink& out) {
  switch (charset.kind) {
    case TextCharset::guess:
      // Folders mix old and new mail: a line valid as UTF-8 is taken for it.
      if (is_valid_utf8(line))
        out.append(line);
      else
        cp949_.convert(line, out);
      return;
    case TextCharset::cp949:
      cp949_.convert(line, out);
      return;
    case TextCharset::utf8:
      out.append(line);
      return;
    case TextCharset::other:
      if (!iconv_.convert(charset.name, line, out)) out.append(line);
      return;
  }
}

void Utf8Output::write(std::string_view bytes, TextCharset charset, ByteSink& out) {
  const std::string_view decoded = bytes;
  // Most pieces are one whole line.
  if (pending_.view().empty() && !decoded.empty() &&
      std::memchr(decoded.data(), '\n', decoded.size()) == &decoded.back()) {
    write_line(decoded, charset, out);
    return;
  }
  if (pending_.view().empty()) pending_charset_ = charset;
  const std::size_t last_newline = decoded.rfind('\n');
  if (last_newline == std::string_view::npos) {
    pending_.append(decoded);
  } else {
    // Lines completed by this piece: the pending start of the first one,
    // then whole lines straight from the piece.
    std::string_view complete = decoded.substr(0, last_newline + 1);
    if (!pending_.view().empty()) {
      const std::size_t first_end = complete.find('\n') + 1;
      pending_.append(complete.substr(0, first_end));
      write_line(pending_.view(), pending_charset_, out);
      pending_.clear();
      complete.remove_prefix(first_end);
    }
    while (!complete.empty()) {
      const std::size_t end = complete.find('\n') + 1;
      write_line(complete.substr(0, end), charset, out);
      complete.remove_prefix(end);
    }
    pending_.append(decoded.substr(last_newline + 1));
    pending_charset_ = charset;
  }
  const std::string_view p = pending_.view();
  if (p.size() > longest_pending) {
    const auto last_ascii = std::find_if(p.rbegin(), p.rend(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    });
    const auto cut = static_cast<std::size_t>(p.rend() - last_ascii);
    if (cut > 0) {
      write_line(p.substr(0, cut), pending_charset_, out);
      const std::string rest(p.substr(cut));
      pending_.clear();
      pending_.append(rest);
    }
  }
}

void Utf8Output::finish_line(ByteSink& out) {
  if (pending_.view().empty()) return;
  write_line(pending_.view(), pending_charset_, out);
  pending_.clear();
}

std::string_view Utf8Output::convert_named(std::string_view charset, std::string_view bytes,
                                           ByteSink& out) {
  switch (charset_family(charset)) {
    case CharsetFamily::utf8:
      out.append(bytes);
      break;
    case CharsetFamily::cp949:
      cp949_.convert(bytes, out);
      break;
    case CharsetFamily::iso2022kr:
      shifted_.clear();
      decode_iso2022kr_line(bytes, shifted_);
      cp949_.convert(shifted_.view(), out);
      break;
    case CharsetFamily::other:
      if (!iconv_.convert(charset_without_language(charset), bytes, out)) return {};
      break;
  }
  return "utf-8";
}

void Utf8Output::write_header_line(std::string_view line, ByteSink& out) {
  finish_line(out);
  Utf8HeaderParts parts(*this, is_valid_utf8(line), word_, out);
  scan_header_line(line, parts);
  parts.finish();
}

}  // namespace ksmend
