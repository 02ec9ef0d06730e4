#include "common/mbox.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/ascii_case.h"
#include "common/char_class.h"

namespace ksmend {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The words of a line, one at a time: the word at hand is found once.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {
    skip_blanks();
    find_end();
  }
  [[nodiscard]] bool done() const { return at_ >= text_.size(); }
  // The word at hand, up to the next blank.
  [[nodiscard]] std::string_view word() const { return text_.substr(at_, end_ - at_); }
  void next() {
    at_ = end_;
    skip_blanks();
    find_end();
  }
  // Past a sender that may be quoted ("a b"@host) or hold escaped bytes;
  // false where a quote is left open or nothing follows it.
  bool skip_sender() {
    bool quoted = false;
    while (at_ < text_.size() && (quoted || !is_blank_or_line_end(text_[at_]))) {
      if (text_[at_] == '\\') {
        if (++at_ == text_.size()) return false;
      } else if (text_[at_] == '"') {
        quoted = !quoted;
      }
      ++at_;
    }
    if (quoted || at_ == text_.size()) return false;
    skip_blanks();
    find_end();
    return true;
  }

 private:
  void skip_blanks() {
    while (at_ < text_.size() && is_blank_or_line_end(text_[at_])) ++at_;
  }
  void find_end() {
    end_ = at_;
    while (end_ < text_.size() && !is_blank_or_line_end(text_[end_])) ++end_;
  }
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// The first three letters of a word in lower case, as one number; 0 where
// it has fewer.
constexpr std::uint32_t key_of(std::string_view word) {
  if (word.size() < 3) return 0;
  std::uint32_t key = 0;
  for (std::size_t k = 0; k < 3; ++k) key = key << 8 | (static_cast<unsigned char>(word[k]) | 0x20U);
  return key;
}

constexpr std::array<std::uint32_t, 7> weekdays = {key_of("sun"), key_of("mon"), key_of("tue"), key_of("wed"),
                                                   key_of("thu"), key_of("fri"), key_of("sat")};
constexpr std::array<std::uint32_t, 12> months = {key_of("jan"), key_of("feb"), key_of("mar"), key_of("apr"),
                                                  key_of("may"), key_of("jun"), key_of("jul"), key_of("aug"),
                                                  key_of("sep"), key_of("oct"), key_of("nov"), key_of("dec")};

// A name of three letters or more whose first three are one of `names`,
// in either case.
template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::uint32_t, N>& names) {
  if (word.size() < 3 || !is_letter(word[0]) || !is_letter(word[1]) || !is_letter(word[2])) return false;
  const std::uint32_t key = key_of(word);
  return std::ranges::find(names, key) != names.end();
}

bool is_weekday(std::string_view word) { return word.size() == 3 && is_one_of(word, weekdays); }

// One or two digits (ctime pads the day with a blank, which went with the
// blanks before it).
bool is_day(std::string_view word) {
  return !word.empty() && word.size() <= 2 && is_digit(word[0]) && is_digit(word.back());
}

// hh:mm or hh:mm:ss, an hour of one digit too.
bool is_time(std::string_view word) {
  std::size_t at = 0;
  for (int field = 0;; ++field) {
    std::size_t digits = 0;
    while (at < word.size() && is_digit(word[at])) ++at, ++digits;
    if (digits == 0 || digits > 2 || (field > 0 && digits != 2)) return false;
    if (at == word.size()) return field >= 1;
    if (word[at] != ':' || field == 2) return false;
    ++at;
  }
}

bool is_year(std::string_view word) { return !word.empty() && is_digit(word[0]); }

bool is_zone(std::string_view word) {
  return !word.empty() && (is_letter(word[0]) || word[0] == '+' || word[0] == '-');
}

}  // namespace

bool is_message_start(std::string_view line) noexcept {
  if (!line.starts_with("From ") || line.size() > longest_separator) return false;
  Words w(line.substr(5));
  if (w.done()) return false;
  // The sender may be left out: the date comes at once.
  if (!is_weekday(w.word()) && !w.skip_sender()) return false;
  if (!is_weekday(w.word())) return false;
  w.next();
  // A login named like a weekday: "From Sat Sat Jan ...".
  if (is_weekday(w.word())) w.next();
  if (!is_one_of(w.word(), months)) return false;
  w.next();
  if (!is_day(w.word())) return false;
  w.next();
  if (!is_time(w.word())) return false;
  w.next();
  for (int zones = 0; zones < 2 && !w.done() && is_zone(w.word()); ++zones) w.next();
  return !w.done() && is_year(w.word());
}

bool needs_from_quote(std::string_view line) noexcept {
  std::size_t quotes = 0;
  while (quotes < line.size() && line[quotes] == '>') ++quotes;
  return line.substr(quotes).starts_with("From ");
}

}  // namespace ksmend
