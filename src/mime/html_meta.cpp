/*
 * Replaces the charset named by a meta tag in HTML that arrives in arbitrary chunks. After
 * start(), write() cuts the bytes into lines, joining in line_ a line split between calls, and
 * pass_line() has with_meta_charset() search each one. The first rewrite, the end of the head or
 * an overlong line clears looking_, and later bytes go straight through. finish() must follow the
 * last write(), or an unfinished line is lost.
 */
#include "mime/html_meta.h"

#include "common/ascii_case.h"

#include <algorithm>
#include <cstddef>

namespace ksmend {

namespace {

// Where `word` (lower case) begins in `s` at or after `from`, without
// regard to case; npos when nowhere.
std::size_t find_folded(std::string_view s, std::string_view word, std::size_t from) {
  // Adding on the left avoids unsigned wraparound when `s` is shorter than `word`; `word` must not
  // be empty, since its first character is read.
  for (std::size_t i = from; i + word.size() <= s.size(); ++i) {
    if (ascii_lower(s[i]) != word[0]) continue;
    if (std::equal(word.begin(), word.end(), s.begin() + static_cast<std::ptrdiff_t>(i),
                   [](char w, char c) { return w == ascii_lower(c); }))
      return i;
  }
  return std::string_view::npos;
}

bool is_charset_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':';
}

// A line longer than this is passed on unread.
constexpr std::size_t longest_line = std::size_t{64} << 10;

}  // namespace

std::optional<std::string> with_meta_charset(std::string_view line, std::string_view charset,
                                             bool& head_ended) {
  const std::size_t end_of_head =
      std::min(find_folded(line, "</head", 0), find_folded(line, "<body", 0));
  if (end_of_head != std::string_view::npos) head_ended = true;
  const std::string_view head = line.substr(0, std::min(end_of_head, line.size()));
  for (std::size_t meta = find_folded(head, "<meta", 0); meta != std::string_view::npos;
       meta = find_folded(head, "<meta", meta + 5)) {
    const std::size_t close = std::min(head.find('>', meta), head.size());
    // The tag is cut from the start of the line, so offsets found in it also index `line`. In
    // <meta charset="euc-kr">, `at` is 6, `v` ends at 15 and `e` at 21: bytes 15 to 20 are
    // replaced and the quotes stay.
    const std::string_view tag = head.substr(0, close);
    for (std::size_t at = find_folded(tag, "charset", meta); at != std::string_view::npos;
         at = find_folded(tag, "charset", at + 7)) {
      std::size_t v = at + 7;
      while (v < tag.size() && (tag[v] == ' ' || tag[v] == '\t')) ++v;
      // A "charset" without an equals sign is no setting; the search goes on in the same tag.
      if (v == tag.size() || tag[v] != '=') continue;
      ++v;
      while (v < tag.size() && (tag[v] == ' ' || tag[v] == '\t' || tag[v] == '"' || tag[v] == '\''))
        ++v;
      std::size_t e = v;
      while (e < tag.size() && is_charset_char(tag[e])) ++e;
      if (e == v) continue;
      std::string out(line.substr(0, v));
      out.append(charset).append(line.substr(e));
      return out;
    }
  }
  return std::nullopt;
}

void HtmlMetaCharset::start(std::string_view charset) {
  charset_.assign(charset);
  looking_ = !charset.empty();
  line_.clear();
}

void HtmlMetaCharset::pass_line(std::string_view line, ByteSink& out) {
  bool head_ended = false;
  if (const auto rewritten = with_meta_charset(line, charset_, head_ended)) {
    looking_ = false;
    out.append(*rewritten);
    return;
  }
  if (head_ended) looking_ = false;
  out.append(line);
}

void HtmlMetaCharset::write(std::string_view bytes, ByteSink& out) {
  while (looking_ && !bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      line_.append(bytes);
      // Bounds the memory held for a line with no end yet; the held bytes go out before later
      // ones, keeping their order.
      if (line_.size() > longest_line) {
        looking_ = false;
        out.append(line_);
        line_.clear();
      }
      return;
    }
    const std::string_view piece = bytes.substr(0, nl + 1);
    bytes.remove_prefix(nl + 1);
    if (line_.empty()) {
      pass_line(piece, out);
    } else {
      line_.append(piece);
      const std::string line = std::move(line_);
      line_.clear();
      pass_line(line, out);
    }
  }
  // Also takes what follows the line that ended the search.
  if (!bytes.empty()) out.append(bytes);
}

void HtmlMetaCharset::finish(ByteSink& out) {
  if (!line_.empty()) pass_line(line_, out);
  line_.clear();
  looking_ = false;
}

}  // namespace ksmend
