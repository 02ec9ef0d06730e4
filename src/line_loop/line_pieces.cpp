#include "line_loop/line_pieces.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/byte_scan.h"
#include "common/char_class.h"
#include "decode/decode.h"
#include "vector/kernels.h"

namespace ksmend {

namespace {

// How far back a cut that is a guess (a word's start, a blank) is looked
// for: the bytes held past a cut stay few.
constexpr std::size_t looked_back = std::size_t{4} << 10;

// The model reads a stretch of text as a whole: so much of it at once.
constexpr std::size_t model_stretch = std::size_t{64} << 10;

std::size_t after_last_blank(std::string_view text) {
  const std::size_t from = text.size() - std::min(text.size(), looked_back);
  for (std::size_t i = text.size(); i > from; --i)
    if (is_blank(text[i - 1])) return i;
  return text.size();
}

// The stretch the model reads first of a text that starts one: so many
// bytes, ending after a blank where one is near; the text, where it is
// shorter.
std::size_t model_stretch_at(std::string_view text) {
  return text.size() < model_stretch ? text.size() : after_last_blank(text.substr(0, model_stretch));
}

// Where a line of encoded words can be cut: after its last word, at the
// first opener past it that may still become a word (one near the end; a
// word is never this long), else at the end, but for an '=' that may open
// one.
std::size_t words_cut(std::string_view s) {
  struct LastWord final : HeaderLineParts {
    const char* base = nullptr;
    std::size_t end = 0;
    void literal(std::string_view /*bytes*/) override {}
    void word(const EncodedWord& w) override {
      end = static_cast<std::size_t>(w.whole.data() + w.whole.size() - base);
    }
  } last;
  last.base = s.data();
  scan_header_line(s, last);
  const std::size_t near_end = s.size() - std::min(s.size(), looked_back);
  for (std::size_t opener = s.find("=?", last.end); opener != std::string_view::npos;
       opener = s.find("=?", opener + 2))
    if (opener >= near_end) return opener;
  return s.size() > last.end && s.back() == '=' ? s.size() - 1 : s.size();
}

}  // namespace

void LinePieces::start(LineType type, TextOutput* words_output) {
  type_ = type;
  words_.reset();
  words_started_ = false;
  if (type == LINE_HEADER_WORDS && words_output != nullptr) words_.emplace(*words_output);
  held_.clear();
  data_ended_ = false;
}

void LinePieces::write(std::string_view piece, ByteSink& out) {
  held_.append(piece);
  const std::size_t c = cut();
  if (c == 0) return;
  decode(c, out);
  // A shift out before the cut shifts the bytes after it: it goes on with
  // them, and, as a shift byte, writes nothing itself.
  bool shifted = false;
  if (type_ == LINE_ISO2022KR) {
    const std::string_view done = held_.view().substr(0, c);
    const std::size_t shift_out_at = done.rfind(shift_out);
    const std::size_t shift_in_at = done.rfind(shift_in);
    shifted = shift_out_at != std::string_view::npos &&
              (shift_in_at == std::string_view::npos || shift_out_at > shift_in_at);
  }
  held_.erase_front(c);
  if (shifted) {
    ByteBuffer rest;
    rest.append(std::string_view(&shift_out, 1));
    rest.append(held_.view());
    held_.swap(rest);
  }
}

bool LinePieces::finish(std::string_view rest, ByteSink& out) {
  held_.append(rest);
  bool soft_break = false;
  if (type_ == LINE_QP)
    soft_break = decode_qp_line(held_.view(), /*underscore_as_space=*/false, out);
  else
    decode(held_.size(), out);
  if (words_) words_->end();
  // A long line's memory goes with it.
  if (held_.capacity() > (std::size_t{1} << 20)) held_ = ByteBuffer();
  held_.clear();
  return soft_break;
}

std::size_t LinePieces::cut() const {
  const std::string_view s = held_.view();
  const std::size_t n = s.size();
  switch (type_) {
    case LINE_QP:
      // "=XX" is read from its '='.
      if (n >= 2 && s[n - 2] == '=') return n - 2;
      if (n >= 1 && s[n - 1] == '=') return n - 1;
      return n;
    case LINE_BASE64:
      return n - n % 4;
    case LINE_ISO2022KR: {
      // The designator is four bytes from its escape.
      for (std::size_t at = n; at > 0 && n - at < 3; --at)
        if (s[at - 1] == escape_byte) return at - 1;
      return n;
    }
    case LINE_NOMSB: {
      if (!rules_) {
        // After the last whole stretch: stretches are cut by the line's
        // bytes alone, wherever its pieces fell.
        std::size_t end = 0;
        while (s.size() - end >= model_stretch) end += model_stretch_at(s.substr(end));
        return end;
      }
      // A byte pair starts at a lead byte that does not end the pair
      // before: after a byte that is no lead, and at every other byte of
      // a run of leads, pairs start afresh, as at the line's start.
      std::size_t run = n;
      while (run > 0 && is_ks_lead(s[run - 1])) --run;
      return run + ((n - run) & ~std::size_t{1});
    }
    case LINE_HEADER_WORDS:
      return words_cut(s);
    default:
      return n;
  }
}

void LinePieces::decode(std::size_t length, ByteSink& out) {
  const std::string_view text = held_.view().substr(0, length);
  switch (type_) {
    case LINE_QP:
      decode_qp_text(text, {}, out);
      return;
    case LINE_BASE64: {
      if (data_ended_) return;
      const std::size_t quads = text.size() / 4;
      char* const start = out.reserve(quads * 3 + vec::base64_slack);
      // The line's output ends at its first zero byte.
      const std::size_t kept = vec::kernels().decode_base64(bytes_of(text.data()), quads, reinterpret_cast<Byte*>(start));
      data_ended_ = kept < quads * 3;
      out.commit(start + kept);
      return;
    }
    case LINE_ISO2022KR:
      decode_iso2022kr_line(text, out);
      return;
    case LINE_NOMSB:
      if (rules_) {
        nomsb_.restore(text, out);
        return;
      }
      for (std::string_view rest = text; !rest.empty();) {
        const std::size_t take = model_stretch_at(rest);
        nomsb_.restore(rest.substr(0, take), out);
        rest.remove_prefix(take);
      }
      return;
    case LINE_HEADER_WORDS:
      if (!words_) {
        decode_header_line(text, out);
        return;
      }
      if (!std::exchange(words_started_, true)) words_->start(held_.view(), out);
      words_->line(text);
      return;
    default:
      out.append(text);
      return;
  }
}

}  // namespace ksmend
