#include <algorithm>
#include <cstddef>
#include <cstring>

#include "decode/decode.h"

#include "charset/utf8.h"

namespace ksmend {

LineType encoding_from_letter(char c) noexcept {
  switch (c) {
    case 'B':
    case 'b':
      return LINE_BASE64;
    case 'Q':
    case 'q':
      return LINE_QP;
    default:
      return LINE_PLAIN;
  }
}

void decode_encoded_text(LineType encoding, std::string_view word_text,
                         ByteSink& out) {
  if (encoding == LINE_QP)
    decode_qp_text(word_text, {.underscore_as_space = true}, out);
  else if (encoding == LINE_BASE64)
    decode_base64_line(word_text, out);
}

namespace {

struct EncodedWordMatch {
  bool found = false;
  LineType encoding = LINE_PLAIN;
  std::size_t charset_begin = 0;
  std::size_t charset_end = 0;
  std::size_t text_begin = 0;
  std::size_t text_end = 0;  // the '?' of the closing "?="
};

// Position of the first '?' at or after `from`, or n when there is none.
std::size_t find_question(const char* s, std::size_t n, std::size_t from) {
  if (from >= n) return n;
  const void* q = std::memchr(s + from, '?', n - from);
  return q == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(q) - s);
}

// Matches an encoded word whose "=?" stands at i. Each search stops at the
// next '?', and a given '?' ends the searches of at most a few candidates,
// so matching every "=?" of a line stays linear in its length.
EncodedWordMatch match_encoded_word(const char* s, std::size_t n, std::size_t i) {
  EncodedWordMatch w;
  std::size_t pos = 0;
  if (i + 3 < n && s[i + 3] == '?') {
    // Letter first: =?B?anything?text?=, the charset in "anything".
    w.encoding = encoding_from_letter(s[i + 2]);
    if (w.encoding == LINE_PLAIN) return w;
    w.charset_begin = i + 4;
    w.charset_end = find_question(s, n, i + 4);
    pos = w.charset_end + 1;
    if (pos > n) return w;
  } else {
    // Standard: =?charset?B?text?=
    const std::size_t q = find_question(s, n, i + 2);
    if (q + 1 >= n) return w;
    w.encoding = encoding_from_letter(s[q + 1]);
    if (w.encoding == LINE_PLAIN) return w;
    if (q + 2 >= n || s[q + 2] != '?') return w;
    w.charset_begin = i + 2;
    w.charset_end = q;
    pos = q + 3;
  }
  const std::size_t close = find_question(s, n, pos);
  if (close + 1 >= n || s[close + 1] != '=') return w;
  w.found = true;
  w.text_begin = pos;
  w.text_end = close;
  return w;
}

}  // namespace

void scan_header_line(std::string_view text, HeaderLineParts& parts) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t copied = 0;  // bytes before this are handed on
  std::size_t i = 0;
  while (i < n) {
    const void* eq = std::memchr(s + i, '=', n - i);
    if (eq == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(eq) - s);
    if (i + 1 >= n || s[i + 1] != '?') {
      ++i;
      continue;
    }
    const EncodedWordMatch w = match_encoded_word(s, n, i);
    if (!w.found) {
      i += 2;  // "=?" stays; a later "=?" inside may still start a word
      continue;
    }
    if (i > copied) parts.literal(text.substr(copied, i - copied));
    parts.word({.charset = text.substr(w.charset_begin, w.charset_end - w.charset_begin),
                .encoding = w.encoding,
                .text = text.substr(w.text_begin, w.text_end - w.text_begin),
                .whole = text.substr(i, w.text_end + 2 - i)});
    i = w.text_end + 2;
    copied = i;
  }
  if (copied < n) parts.literal(text.substr(copied));
}

namespace {

// Words decoded by their own letter, their bytes written as they are.
class RawWords final : public HeaderLineParts {
 public:
  explicit RawWords(ByteSink& out) : out_(out) {}
  void literal(std::string_view bytes) override { out_.append(bytes); }
  void word(const EncodedWord& w) override { decode_encoded_text(w.encoding, w.text, out_); }

 private:
  ByteSink& out_;
};

}  // namespace

void AdjacentWordsJoined::literal(std::string_view bytes) {
  // Blanks and the line ends of folding after a word wait for what comes
  // next: another word drops them.
  if (after_word_ && bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    held_blanks_.append(bytes);
    return;
  }
  finish();
  after_word_ = false;
  write_literal(bytes);
}

void AdjacentWordsJoined::word(const EncodedWord& word) {
  held_blanks_.clear();
  write_word(word);
  after_word_ = true;
}

void AdjacentWordsJoined::finish() {
  if (!held_blanks_.empty()) write_literal(held_blanks_);
  held_blanks_.clear();
}

HeaderWordsWriter::HeaderWordsWriter(TextOutput& output) : output_(output) {}

void HeaderWordsWriter::start(std::string_view field, ByteSink& out) {
  out_ = &out;
  // The header's own 8-bit text stays as it is in the KSC-5601 output; for
  // UTF-8 it is UTF-8 when the whole field is, else CP949.
  literal_ = output_.charset().kind != Charset::utf8 ? no_charset
             : is_valid_utf8(field)                  ? utf8_charset
                                                     : cp949_charset;
}

void HeaderWordsWriter::line(std::string_view text) { scan_header_line(text, *this); }

void HeaderWordsWriter::end() {
  finish();
  after_word_ = false;
}

void HeaderWordsWriter::write_literal(std::string_view bytes) {
  if (output_.convert(bytes, literal_, *out_)) return;
  // The header's own text is never lost: what converts does, the rest
  // stays as it is.
  output_.write(bytes, literal_, *out_);
  output_.finish_line(*out_);
}

DecodedWord word_in_charset(std::string_view label, std::string_view bytes, ByteSink& shifted) {
  DecodedWord d{bytes, charset_named(label)};
  if (d.charset.kind == Charset::iso2022kr) {
    shifted.clear();
    decode_iso2022kr_line(d.bytes, shifted);
    d.bytes = shifted.view();
    d.charset = cp949_charset;
  } else if (d.charset.kind == Charset::unknown || d.charset.kind == Charset::none) {
    // A label that names no charset: the bytes say what they are.
    d.charset = charset_of_bytes(d.bytes);
  }
  return d;
}

DecodedWord decode_word(const EncodedWord& w, ByteSink& decoded, ByteSink& shifted) {
  decoded.clear();
  decode_encoded_text(w.encoding, w.text, decoded);
  return word_in_charset(w.charset, decoded.view(), shifted);
}

void HeaderWordsWriter::write_word(const EncodedWord& w) {
  const DecodedWord d = decode_word(w, decoded_, shifted_);
  // A word with no form in the output stays as it was written, as the
  // header's own text around it; so does one that decodes to control
  // bytes, which have no place in a header.
  const bool controls = std::ranges::any_of(d.bytes, [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
  if (controls || !output_.convert(d.bytes, d.charset, *out_)) write_literal(w.whole);
}

void write_header_words(std::string_view text, TextOutput& output, ByteSink& out) {
  HeaderWordsWriter writer(output);
  writer.start(text, out);
  writer.line(text);
  writer.end();
}

bool has_encoded_word(std::string_view text) {
  class Finder final : public HeaderLineParts {
   public:
    void literal(std::string_view /*bytes*/) override {}
    void word(const EncodedWord& /*word*/) override { found = true; }
    bool found = false;
  } finder;
  scan_header_line(text, finder);
  return finder.found;
}

void decode_header_line(std::string_view text, ByteSink& out) {
  RawWords parts(out);
  scan_header_line(text, parts);
}

}  // namespace ksmend
