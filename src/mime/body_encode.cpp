#include "mime/body_encode.h"

#include <algorithm>
#include <utility>

#include "common/char_class.h"

namespace ksmend {

namespace {

// The longest encoded line but its soft break's '='.
constexpr std::size_t width = 75;

bool is_literal(unsigned char c) { return c >= 0x21 && c <= 0x7e && c != '='; }

}  // namespace

void QpBodyEncoder::put(std::string_view token, ByteSink& out) {
  // A token is at most three bytes, a soft break at most three: written
  // in place, byte by byte.
  char* o = out.reserve(token.size() + 1 + soft_end_.size());
  if (column_ + token.size() > width) {
    *o++ = '=';
    for (const char c : soft_end_) *o++ = c;
    column_ = 0;
  }
  for (const char c : token) *o++ = c;
  out.commit(o);
  column_ += token.size();
}

void QpBodyEncoder::put_byte(unsigned char c, ByteSink& out) {
  // A written line that began "From " would start a message for mbox
  // readers: its 'F', and so every 'F' that begins a line, is escaped.
  const bool starts_line = column_ == 0 || column_ + 1 > width;
  if (is_literal(c) && !(c == 'F' && starts_line)) {
    const char literal = static_cast<char>(c);
    put(std::string_view(&literal, 1), out);
    return;
  }
  const char escape[3] = {'=', hex_digit_upper(c >> 4U), hex_digit_upper(c & 0xfU)};
  put(std::string_view(escape, 3), out);
}

void QpBodyEncoder::put_pending_blank(ByteSink& out) {
  if (pending_blank_ == 0) return;
  put(std::string_view(&pending_blank_, 1), out);
  pending_blank_ = 0;
}

void QpBodyEncoder::end_line_with(std::string_view end, ByteSink& out) {
  // A blank before a line end is escaped: decoders drop it as padding.
  if (pending_blank_ != 0) put_byte(static_cast<unsigned char>(std::exchange(pending_blank_, 0)), out);
  out.append(end);
  column_ = 0;
}

void QpBodyEncoder::add(std::string_view bytes, ByteSink& out) {
  const auto* const s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    // Most bytes stand for themselves or for their escape, with nothing
    // pending: they go straight in, as far as the line has room. Blanks,
    // line ends and an 'F' that begins a line take the way below.
    if (!pending_cr_ && pending_blank_ == 0) {
      char* const start = out.reserve(width);
      char* o = start;
      for (; i < n; ++i) {
        const unsigned char c = s[i];
        if (is_literal(c) && !(c == 'F' && column_ == 0)) {
          if (column_ + 1 > width) break;
          *o++ = static_cast<char>(c);
          ++column_;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != 'F') {
          if (column_ + 3 > width) break;
          *o++ = '=';
          *o++ = hex_digit_upper(c >> 4U);
          *o++ = hex_digit_upper(c & 0xfU);
          column_ += 3;
        } else {
          break;
        }
      }
      out.commit(o);
      if (o != start) continue;
    }
    add_byte(static_cast<char>(s[i++]), out);
  }
}

void QpBodyEncoder::add_byte(char ch, ByteSink& out) {
  const auto c = static_cast<unsigned char>(ch);
  if (pending_cr_) {
    pending_cr_ = false;
    if (c == '\n') {
      end_line_with("\r\n", out);
      return;
    }
    put_pending_blank(out);
    put_byte('\r', out);
  }
  if (c == '\r') {
    pending_cr_ = true;
    return;
  }
  if (c == '\n') {
    end_line_with("\n", out);
    return;
  }
  put_pending_blank(out);
  if (c == ' ' || c == '\t') {
    pending_blank_ = ch;
    return;
  }
  put_byte(c, out);
}

void QpBodyEncoder::finish(bool end_line, ByteSink& out) {
  if (pending_cr_) {
    put_pending_blank(out);
    put_byte('\r', out);
    pending_cr_ = false;
  }
  // A blank at the very end would be taken for padding too.
  if (pending_blank_ != 0) put_byte(static_cast<unsigned char>(std::exchange(pending_blank_, 0)), out);
  if (end_line && column_ > 0) {
    out.put('=');
    out.append(soft_end_);
  }
  column_ = 0;
}

}  // namespace ksmend
