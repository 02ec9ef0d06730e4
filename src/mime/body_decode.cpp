#include "mime/body_decode.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/byte_scan.h"
#include "common/char_class.h"
#include "decode/decode.h"
#include "vector/kernels.h"

namespace ksmend {

namespace {

constexpr std::uint8_t not_base64 = 0xff;

constexpr std::array<std::uint8_t, 256> values = make_base64_values(not_base64);

}  // namespace

QpBodyLine read_qp_body_line(std::string_view line) {
  std::string_view text = line.substr(0, line.size() - line_end_of(line).size());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  const bool soft_break = !text.empty() && text.back() == '=';
  if (soft_break) text.remove_suffix(1);
  return {text, soft_break};
}

void QpBodyDecoder::add_piece(std::string_view piece, ByteSink& out) {
  out.append(held_end_);
  held_end_ = {};
  piece_end_.append(piece);
  // Blanks that may be padding, and an '=' that may start an escape or a
  // soft line break, wait; padding is not megabytes long.
  constexpr std::size_t longest_padding = std::size_t{64} << 10;
  const std::string_view text = piece_end_;
  std::size_t cut = text.size();
  // A CR last may begin the line end, and the blanks before it be padding.
  if (cut > 0 && text[cut - 1] == '\r') --cut;
  while (cut > 0 && text.size() - cut < longest_padding && (text[cut - 1] == ' ' || text[cut - 1] == '\t'))
    --cut;
  const std::size_t escape = text.find('=', cut >= 2 ? cut - 2 : 0);
  if (escape < cut) cut = escape;
  decode_qp_text(text.substr(0, cut), {.zero_pair_is_byte = true}, out);
  piece_end_.erase(0, cut);
}

bool QpBodyDecoder::add(std::string_view line, ByteSink& out) {
  // A byte or two, put one by one: no call a line to copy them.
  for (const char c : held_end_) out.put(c);
  held_end_ = {};
  if (!piece_end_.empty()) {
    piece_end_.append(line);
    return add(std::exchange(piece_end_, {}), out);
  }
  const QpBodyLine read = read_qp_body_line(line);
  decode_qp_text(read.text, {.zero_pair_is_byte = true}, out);
  if (!read.soft_break) held_end_ = line_end_of(line);
  return read.soft_break;
}

void QpBodyDecoder::finish(bool at_boundary, ByteSink& out) {
  if (!at_boundary) out.append(held_end_);
  held_end_ = {};
}

bool Base64BodyDecoder::is_base64_line(std::string_view line) {
  // The kernel passes the alphabet, '=' and the line ends; blanks are
  // passed here.
  const auto& k = vec::kernels();
  for (std::size_t i = 0;; ++i) {
    i += k.find_not_base64(bytes_of(line.data() + i), line.size() - i);
    if (i >= line.size()) return true;
    if (line[i] != ' ' && line[i] != '\t') return false;
  }
}

void Base64BodyDecoder::add(std::string_view line, ByteSink& out) {
  if (ended_) return;
  // An encoder's full line, whole groups of four letters and its line end,
  // as nearly every line is: decoded by the kernel, a block at a time. A
  // line holds no '\n' but its last byte.
  if (count_ == 0) {
    const std::string_view letters = line.substr(0, line.size() - line_end_of(line).size());
    const auto* u = bytes_of(letters.data());
    const auto& k = vec::kernels();
    if (letters.size() % 4 == 0 && k.find_not_base64_letter(u, letters.size()) == letters.size()) {
      const std::size_t quads = letters.size() / 4;
      char* const start = out.reserve(3 * quads + vec::base64_slack);
      (void)k.decode_base64(u, quads, reinterpret_cast<Byte*>(start));  // data: zero bytes are bytes
      out.commit(start + 3 * quads);
      return;
    }
  }
  char* o = out.reserve(line.size());
  for (const char c : line) {
    const std::uint8_t v = values[static_cast<unsigned char>(c)];
    if (v == not_base64) {
      if (c == '=') {
        ended_ = true;
        break;
      }
      continue;
    }
    bits_ = bits_ << 6 | v;
    if (++count_ == 4) {
      *o++ = static_cast<char>(bits_ >> 16 & 0xffU);
      *o++ = static_cast<char>(bits_ >> 8 & 0xffU);
      *o++ = static_cast<char>(bits_ & 0xffU);
      bits_ = 0;
      count_ = 0;
    }
  }
  out.commit(o);
}

void Base64BodyDecoder::finish(ByteSink& out) {
  // What padding stands for: two groups make a byte, three make two.
  if (count_ == 2) out.put(static_cast<char>(bits_ >> 4 & 0xffU));
  // "TWE" leaves 18 bits, giving "Ma" once the two low bits are dropped. A single letter left over
  // is too short for a byte and writes nothing.
  if (count_ == 3) {
    out.put(static_cast<char>(bits_ >> 10 & 0xffU));
    out.put(static_cast<char>(bits_ >> 2 & 0xffU));
  }
  bits_ = 0;
  count_ = 0;
  ended_ = false;
}

}  // namespace ksmend
