#include "mime/address_field.h"

#include <algorithm>
#include <array>

#include "mime/header_values.h"

namespace ksmend {

bool is_address_field(std::string_view name) {
  constexpr std::array<std::string_view, 6> names = {"From", "To", "Cc", "Bcc", "Reply-To",
                                                     "Sender"};
  for (const std::string_view n : names)
    if (same_name(name, n)) return true;
  return false;
}

std::vector<Span> display_names(std::string_view text) {
  std::vector<Span> names;
  std::vector<Span> phrase;  // the current mailbox's words so far
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return names;
  // A stretch of blanks alone is no name.
  const auto add = [&phrase, text](std::size_t begin, std::size_t end) {
    if (end > begin && text.substr(begin, end - begin).find_first_not_of(" \t") !=
                           std::string_view::npos)
      phrase.push_back({begin, end});
  };
  std::size_t run = colon + 1;  // start of the current stretch of phrase text
  std::size_t i = colon + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      add(run, i);
      std::size_t e = i + 1;
      while (e < text.size() && text[e] != '"') e += text[e] == '\\' ? std::size_t{2} : std::size_t{1};
      e = std::min(e, text.size());
      // The inside of the quotes, a line at a time.
      std::size_t from = i + 1;
      for (std::size_t k = from; k < e; ++k) {
        if (text[k] == '\r' || text[k] == '\n') {
          add(from, k);
          from = k + 1;
        }
      }
      add(from, e);
      i = e + 1;
      run = i;
    } else if (c == '(') {
      add(run, i);
      int depth = 0;
      for (; i < text.size(); ++i) {
        if (text[i] == '\\') {
          ++i;
        } else if (text[i] == '(') {
          ++depth;
        } else if (text[i] == ')' && --depth == 0) {
          break;
        }
      }
      ++i;
      run = i;
    } else if (c == '<') {
      add(run, i);
      names.insert(names.end(), phrase.begin(), phrase.end());
      phrase.clear();
      const std::size_t close = text.find('>', i);
      i = close == std::string_view::npos ? text.size() : close + 1;
      run = i;
    } else if (c == ',' || c == ':' || c == ';') {
      // A mailbox without "<...>" is an address alone; a group's name ends
      // at its ':'.
      phrase.clear();
      run = ++i;
    } else if (c == '\r' || c == '\n') {
      add(run, i);
      run = ++i;
    } else {
      ++i;
    }
  }
  return names;
}

}  // namespace ksmend
