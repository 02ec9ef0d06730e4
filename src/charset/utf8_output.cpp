#include "charset/utf8_output.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "charset/utf8.h"
#include "common/byte_scan.h"
#include "vector/kernels.h"

namespace ksmend {

namespace {

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The end of the last whole CP949 character: pairs are taken from the
// start, a byte above 0x80 and the one after it.
std::size_t last_cp949_end(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t width = is_ascii(text[i]) ? 1 : 2;
    if (i + width > text.size()) break;
    i += width;
    end = i;
  }
  return end;
}

// The start of the last UTF-8 character, which may be unfinished.
std::size_t last_utf8_start(std::string_view text) {
  std::size_t k = text.size();
  for (int back = 0; k > 0 && back < 4; ++back) {
    --k;
    if ((static_cast<unsigned char>(text[k]) & 0xc0U) != 0x80) return k;
  }
  return text.size();
}

// After the last ASCII byte, or 0.
std::size_t last_ascii_end(std::string_view text) {
  for (std::size_t k = text.size(); k > 0; --k)
    if (is_ascii(text[k - 1])) return k;
  return 0;
}

}  // namespace

Utf8Output::Utf8Output(Cp949Table table) : cp949_(std::move(table)) {}

void Utf8Output::write_line(std::string_view line, Charset from, ByteSink& out) {
  switch (from.kind) {
    case Charset::none:
    case Charset::us_ascii:
      // Folders mix old and new mail: a line valid as UTF-8 is taken for it.
      if (is_valid_utf8(line))
        out.append(line);
      else
        cp949_.convert(line, out);
      return;
    case Charset::cp949:
    case Charset::iso2022kr:
      cp949_.convert(line, out);
      return;
    case Charset::utf8:
    case Charset::unknown:
      out.append(line);
      return;
    case Charset::latin1:
    case Charset::other:
      if (!iconv_.convert(from.name, line, out)) out.append(line);
      return;
  }
}

void Utf8Output::write_lines(std::string_view lines, Charset from, ByteSink& out) {
  switch (from.kind) {
    case Charset::cp949:
    case Charset::iso2022kr:
      // No pair spans a line end ('\n' trails no lead byte): the lines
      // convert as one text, a block at a time.
      cp949_.convert(lines, out);
      return;
    case Charset::utf8:
    case Charset::unknown:
      out.append(lines);
      return;
    case Charset::none:
    case Charset::us_ascii:
      break;
    case Charset::latin1:
    case Charset::other:
      for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at) + 1;
        write_line(lines.substr(at, end - at), from, out);
        at = end;
      }
      return;
  }
  // Each line is UTF-8 where it is valid as such, else CP949: a run of
  // lines read the same way goes at once.
  const auto* s = reinterpret_cast<const vec::Byte*>(lines.data());
  const vec::Kernels& kernels = vec::kernels();
  bool utf8 = true;
  for (std::size_t at = 0; at < lines.size(); utf8 = !utf8) {
    const std::size_t end = at + kernels.utf8_lines_end(s + at, lines.size() - at, utf8);
    if (utf8)
      out.append(lines.substr(at, end - at));
    else
      cp949_.convert(lines.substr(at, end - at), out);
    at = end;
  }
}

bool Utf8Output::writes_otherwise(std::string_view line, Charset from) const {
  if (std::ranges::all_of(line, is_ascii)) return false;
  switch (from.kind) {
    case Charset::none:
    case Charset::us_ascii:
      return !is_valid_utf8(line);
    case Charset::utf8:
    case Charset::unknown:
      return false;
    case Charset::cp949:
    case Charset::iso2022kr:
    case Charset::latin1:
    case Charset::other:
      return true;
  }
  return true;
}

bool Utf8Output::convert(std::string_view bytes, Charset from, ByteSink& out) {
  switch (from.kind) {
    case Charset::utf8:
      if (!is_valid_utf8(bytes)) return false;
      out.append(bytes);
      return true;
    case Charset::latin1:
    case Charset::other:
      return iconv_.convert(from.name, bytes, out);
    case Charset::unknown:
      return false;
    case Charset::none:
    case Charset::us_ascii:
      if (is_valid_utf8(bytes)) {
        out.append(bytes);
        return true;
      }
      break;
    case Charset::cp949:
    case Charset::iso2022kr:
      break;
  }
  // Whole pieces convert whole or not at all: a byte left as it was would
  // make the line unreadable as UTF-8.
  scratch_.clear();
  cp949_.convert(bytes, scratch_);
  if (!is_valid_utf8(scratch_.view())) return false;
  out.append(scratch_.view());
  return true;
}

void Utf8Output::write(std::string_view bytes, Charset from, ByteSink& out) {
  // Most pieces are one whole line.
  if (pending_.view().empty() && !bytes.empty() &&
      std::memchr(bytes.data(), '\n', bytes.size()) == &bytes.back()) {
    write_line(bytes, from, out);
    return;
  }
  if (pending_.view().empty()) pending_charset_ = from;
  const std::size_t last_newline = find_last(bytes, '\n');
  if (last_newline == std::string_view::npos) {
    pending_.append(bytes);
  } else {
    // Lines completed by this piece: the pending start of the first one,
    // then whole lines straight from the piece.
    std::string_view complete = bytes.substr(0, last_newline + 1);
    if (!pending_.view().empty()) {
      const std::size_t first_end = complete.find('\n') + 1;
      pending_.append(complete.substr(0, first_end));
      write_line(pending_.view(), pending_charset_, out);
      pending_.clear();
      complete.remove_prefix(first_end);
    }
    write_lines(complete, from, out);
    pending_.append(bytes.substr(last_newline + 1));
    pending_charset_ = from;
  }
  if (pending_.view().size() > longest_pending) write_pending_part(out);
}

// A cut leaves less than half the limit pending, so the next one comes
// only after as many new bytes again: each byte is looked at a bounded
// number of times, however long the line.
void Utf8Output::write_pending_part(ByteSink& out) {
  const std::string_view p = pending_.view();
  std::size_t cut = 0;
  switch (pending_charset_.kind) {
    case Charset::utf8:
    case Charset::unknown:
      cut = last_utf8_start(p);
      break;
    case Charset::cp949:
    case Charset::iso2022kr:
      cut = last_cp949_end(p);
      break;
    case Charset::none:
    case Charset::us_ascii:
      // Where both readings agree, after an ASCII byte; with none near,
      // the line is read as the Korean text that declares nothing mostly is.
      cut = last_ascii_end(p);
      if (p.size() - cut > longest_pending / 2) cut = last_cp949_end(p);
      break;
    case Charset::latin1:
    case Charset::other:
      cut = last_ascii_end(p);
      if (p.size() - cut > longest_pending / 2) cut = p.size();
      break;
  }
  if (cut == 0) return;
  write_line(p.substr(0, cut), pending_charset_, out);
  const std::string rest(p.substr(cut));
  pending_.clear();
  pending_.append(rest);
}

void Utf8Output::finish_line(ByteSink& out) {
  if (pending_.view().empty()) return;
  write_line(pending_.view(), pending_charset_, out);
  pending_.clear();
}

}  // namespace ksmend
