#include "nomsb/identifiers.h"

#include "common/ascii_case.h"
#include "common/char_class.h"
#include "common/header_fields.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace ksmend {

namespace {

bool is_word_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f;
}

// Header fields whose whole value is structured: never text. A name the
// catalogue does not know is read by its words' shapes instead.
bool is_structured_field(std::string_view name) {
  return is_known_field(name) && field_kind(name) == FieldKind::structured;
}

// Fields whose value may hold text: unstructured ones, and the display
// names of address fields. Their names are kept; their words go by shape.
bool is_text_bearing_field(std::string_view name) {
  return field_kind(name) != FieldKind::structured;
}


}  // namespace

// "local@domain.tld": a domain of at least two labels of letters, digits
// and '-'.
bool is_mail_address(std::string_view w) {
  const std::size_t at = w.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= w.size()) return false;
  // "mailto:" and the like before the address.
  const std::size_t colon = w.substr(0, at).rfind(':');
  const std::string_view local = w.substr(colon == std::string_view::npos ? 0 : colon + 1,
                                          at - (colon == std::string_view::npos ? 0 : colon + 1));
  if (local.empty()) return false;
  const std::string_view domain = w.substr(at + 1);
  const bool local_ok = std::ranges::all_of(local, [](char c) {
    return is_alnum(c) || c == '.' || c == '_' || c == '-' || c == '+' || c == '%' || c == '=' ||
           c == '$' || c == '&';
  });
  std::size_t dots = 0;
  const bool domain_ok = std::ranges::all_of(domain, [&dots](char c) {
    dots += static_cast<std::size_t>(c == '.');
    return is_alnum(c) || c == '.' || c == '-';
  });
  return local_ok && domain_ok && dots >= 1 && domain.front() != '.' && domain.back() != '.';
}

namespace {

// Lower-case labels with dots, the last one of two to six letters:
// "mx.example.org", "unitel.example.co.kr".
bool is_host_name(std::string_view w) {
  const std::size_t last_dot = w.rfind('.');
  if (last_dot == std::string_view::npos || last_dot == 0) return false;
  const std::string_view tld = w.substr(last_dot + 1);
  if (tld.size() < 2 || tld.size() > 6 || !std::ranges::all_of(tld, is_lower)) return false;
  return std::ranges::all_of(w, [](char c) { return is_lower(c) || is_digit(c) || c == '.' || c == '-'; }) &&
         w.find("..") == std::string_view::npos;
}

bool is_path(std::string_view w) {
  const bool rooted = w.starts_with('/') || w.starts_with("~/") || w.starts_with("./") ||
                      w.starts_with("../");
  if (rooted && w.size() >= 3 && std::ranges::any_of(w, is_lower) &&
      std::ranges::all_of(w, [](char c) {
        return is_alnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '~' || c == '+';
      }))
    return true;
  // "C:\Windows\..."
  return w.size() >= 3 && (is_upper(w[0]) || is_lower(w[0])) && w[1] == ':' && w[2] == '\\';
}

// "--install-missing", "-v", "--level=3".
bool is_option_word(std::string_view w) {
  if (w.size() < 2 || w[0] != '-') return false;
  const std::string_view name = w.substr(w[1] == '-' ? 2 : 1);
  if (name.empty() || !is_lower(name[0])) return false;
  const std::string_view head = name.substr(0, name.find('='));
  return std::ranges::all_of(head, [](char c) { return is_lower(c) || is_digit(c) || c == '-' || c == '_'; });
}

// A run of hex digits that is an id: a digit and letters of one case. Not
// a number with a syllable or two glued after it, whose stripped bytes are
// a digit and a small letter ("2024년도" is "20243b55", "1500년경"
// "15003b0f"): three digits or more, then at most two small letters, each
// after a digit.
bool is_hex_id_run(std::string_view run) {
  bool digit = false;
  bool upper = false;
  bool lower = false;
  std::size_t letters = 0;
  bool letters_after_digits = true;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const char c = run[k];
    digit = digit || is_digit(c);
    upper = upper || is_upper(c);
    lower = lower || is_lower(c);
    if (!is_digit(c)) {
      ++letters;
      letters_after_digits = letters_after_digits && k > 0 && is_digit(run[k - 1]);
    }
  }
  if (!digit || upper == lower) return false;
  const bool number_first = run.size() >= 3 && is_digit(run[0]) && is_digit(run[1]) && is_digit(run[2]);
  return !(lower && number_first && letters <= 2 && letters_after_digits);
}

// A run of at least eight hex digits holding a digit and letters of one
// case, or "0x" and four hex digits or more: ids, addresses, checksums
// ("0319DBE0", "01BD61C3", "0x4BBB"). Shorter runs are common stripped
// text: "8E1b1b" is 매기기, "0x03" is 공개.
bool has_hex_id(std::string_view w) {
  if ((w.starts_with("0x") || w.starts_with("0X")) && w.size() >= 6 &&
      std::all_of(w.begin() + 2, w.end(), is_hex_digit))
    return true;
  // Each run of hex digits in turn.
  for (std::size_t i = 0; i < w.size();) {
    if (!is_hex_digit(w[i])) {
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < w.size() && is_hex_digit(w[e])) ++e;
    if (e - i >= 8 && is_hex_id_run(w.substr(i, e - i))) return true;
    i = e;
  }
  return false;
}

// Percent-encoding: two "%XX" at least.
bool has_percent_encoding(std::string_view w) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 2 < w.size(); ++i)
    if (w[i] == '%' && is_hex_digit(w[i + 1]) && is_hex_digit(w[i + 2])) ++count;
  return count >= 2;
}

// At least sixteen Base64 letters with nothing else but '=' at the end;
// not words run together ("InstallTrigger", "CanvasRenderingContext2D":
// two capitals or more, each followed by three small letters or more,
// those small letters half the run), nor a long stripped word (8 syllables
// whose every other byte is a Hangul lead: "7N5eGO7A0mGU4O4Y" is
// 로드하려고합니다).
bool is_base64_run(std::string_view w) {
  while (!w.empty() && w.back() == '=') w.remove_suffix(1);
  if (w.size() < 16 || !std::ranges::all_of(w, [](char c) { return is_alnum(c) || c == '+' || c == '/'; }))
    return false;
  std::size_t words = 0;
  std::size_t in_words = 0;  // small letters of the words
  std::size_t small_run = 0;
  bool after_capital = false;
  std::array<bool, 2> all_leads{true, true};
  const auto end_run = [&] {
    if (after_capital && small_run >= 3) {
      ++words;
      in_words += small_run;
    }
    small_run = 0;
  };
  for (std::size_t i = 0; i < w.size(); ++i) {
    const char c = w[i];
    all_leads[i % 2] = all_leads[i % 2] && c >= '0' && c <= 'H';
    if (is_lower(c)) {
      ++small_run;
    } else {
      end_run();
      after_capital = is_upper(c);
    }
  }
  end_run();
  const bool run_together = words >= 2 && 2 * in_words >= w.size();
  return !run_together && !all_leads[0] && !all_leads[1];
}

// Groups of digits joined by single separators: "12:30", "1998-03-02",
// "8.8.5/8.8.5", "02-123-4567"; with one separator, both groups of two
// digits or more. Digits alone are left to their neighbours: "5518" is
// 도구, "03" is 개, "03:0" is 개별.
bool is_number(std::string_view w) {
  if (w.size() < 3 || !is_digit(w.front()) || !is_digit(w.back())) return false;
  std::size_t separators = 0;
  std::size_t group = 0;
  std::size_t shortest = w.size();
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (is_digit(w[i])) {
      ++group;
      continue;
    }
    if (std::string_view(".:/-,").find(w[i]) == std::string_view::npos || !is_digit(w[i - 1]))
      return false;
    ++separators;
    shortest = std::min(shortest, group);
    group = 0;
  }
  shortest = std::min(shortest, group);
  return separators >= 2 || (separators == 1 && shortest >= 2);
}

// What a word is made of, in one pass: most words are letters and
// punctuation, which no identifier is, and need no closer look.
struct WordShape {
  std::size_t size = 0;
  bool letters_only = true;  // letters, with ,.;:)"' after them at most
  std::size_t digits = 0;
  std::size_t letters = 0;
  std::size_t lower = 0;
  std::size_t hex = 0;
  bool at = false, dot = false, slash = false, percent = false, colon = false;
  bool joiner = false;   // '-' or ','
  bool closing = false;  // ')' or '>'
};

// Whether a word may be an identifier or an option, by its shape: each
// kind needs one of . : / \ % - , (a number its separators, an option its
// '-'), but hex ids (five hex digits at least) and Base64 runs (sixteen
// bytes at least). In stripped Korean, four words in five have none.
bool may_be_identifier(const WordShape& shape) {
  return shape.dot || shape.colon || shape.slash || shape.percent || shape.joiner || shape.hex >= 5 ||
         shape.size >= 16;
}

// What word_at asks of each byte, as bits of one table entry, so that a
// word is summed without a branch per byte.
enum ByteFlag : std::uint16_t {
  flag_at = 1U << 0,
  flag_dot = 1U << 1,
  flag_slash = 1U << 2,  // '/' or '\'
  flag_percent = 1U << 3,
  flag_colon = 1U << 4,
  flag_trailing = 1U << 5,  // punctuation that may follow a word
  flag_word = 1U << 6,  // any printable byte but the blank
  flag_closing = 1U << 7,  // ')' or '>'
  flag_joiner = 1U << 8,  // '-' or ','
};

// What word_at counts of each byte, as four 16-bit fields of one sum.
enum CountField : unsigned { count_letter = 0, count_lower = 16, count_hex = 32, count_digit = 48 };

struct ByteTables {
  std::array<std::uint16_t, 256> flags{};
  std::array<std::uint64_t, 256> counts{};
};

constexpr ByteTables make_byte_tables() {
  ByteTables t;
  for (unsigned u = 0; u < 256; ++u) {
    const auto c = static_cast<char>(u);
    std::uint16_t f = 0;
    if (c == '@') f |= flag_at;
    if (c == '.') f |= flag_dot;
    if (c == '/' || c == '\\') f |= flag_slash;
    if (c == '%') f |= flag_percent;
    if (c == ':') f |= flag_colon;
    if (c == ',' || c == '.' || c == ';' || c == ':' || c == ')' || c == '"' || c == '\'')
      f |= flag_trailing;
    if (u > 0x20 && u < 0x7f) f |= flag_word;
    if (c == ')' || c == '>') f |= flag_closing;
    if (c == '-' || c == ',') f |= flag_joiner;
    t.flags[u] = f;
    std::uint64_t n = 0;
    if (is_lower(c) || is_upper(c)) n |= std::uint64_t{1} << count_letter;
    if (is_lower(c)) n |= std::uint64_t{1} << count_lower;
    if (is_hex_digit(c)) n |= std::uint64_t{1} << count_hex;
    if (is_digit(c)) n |= std::uint64_t{1} << count_digit;
    t.counts[u] = n;
  }
  return t;
}

constexpr ByteTables byte_tables = make_byte_tables();

std::uint16_t flags_of(char c) { return byte_tables.flags[static_cast<unsigned char>(c)]; }

// The word that starts at line[begin] (a word byte) and its shape, in
// one pass: it ends before the first byte that is not a word byte.
WordShape word_at(std::string_view line, std::size_t begin) {
  std::uint16_t all = 0;
  std::size_t letters = 0, lower = 0, hex = 0, digits = 0;
  std::size_t e = begin;
  // The counts of up to 65,535 bytes at a time fit their 16-bit fields.
  for (bool more = true; more;) {
    const std::size_t stop = std::min(line.size(), e + 0xffff);
    std::uint64_t sum = 0;
    for (; e < stop; ++e) {
      const auto u = static_cast<unsigned char>(line[e]);
      const std::uint16_t f = byte_tables.flags[u];
      if ((f & flag_word) == 0) break;
      all |= f;
      sum += byte_tables.counts[u];
    }
    more = e == stop && stop < line.size();
    letters += sum >> count_letter & 0xffff;
    lower += sum >> count_lower & 0xffff;
    hex += sum >> count_hex & 0xffff;
    digits += sum >> count_digit & 0xffff;
  }
  const std::size_t size = e - begin;
  // The run of punctuation at the word's end.
  std::size_t trailing = 0;
  while (trailing < size && (flags_of(line[e - 1 - trailing]) & flag_trailing) != 0) ++trailing;
  // Letters are never '@' . / % :, so these flags come from other bytes.
  return WordShape{.size = size,
                   .letters_only = trailing < size && size - letters == trailing,
                   .digits = digits,
                   .letters = letters,
                   .lower = lower,
                   .hex = hex,
                   .at = (all & flag_at) != 0,
                   .dot = (all & flag_dot) != 0,
                   .slash = (all & flag_slash) != 0,
                   .percent = (all & flag_percent) != 0,
                   .colon = (all & flag_colon) != 0,
                   .joiner = (all & flag_joiner) != 0,
                   .closing = (all & flag_closing) != 0};
}

// An English word: letters only, three or more, two of them lower case
// ("Mar", "with", "Tue,"). Stripped Korean has few runs of lower-case
// letters: they are Hanja leads.
bool is_english_word(const WordShape& shape) {
  return shape.letters_only && shape.letters >= 3 && shape.lower >= 2;
}

bool is_identifier(std::string_view word, const WordShape& shape) {
  // Each kind of identifier needs something a word may well lack.
  if (shape.letters_only) return false;
  if (shape.colon && shape.slash && word.find("://") != std::string_view::npos) return true;
  if (shape.dot && starts_with_name(word, "www.")) return true;
  // Brackets and quotes around an identifier, and punctuation after it.
  std::string_view w = word;
  const auto opening = [](char c) { return c == '<' || c == '(' || c == '[' || c == '"' || c == '\''; };
  const auto closing = [](char c) {
    return c == '>' || c == ')' || c == ']' || c == '"' || c == '\'' || c == ',' || c == ';' ||
           c == '.' || c == ':';
  };
  while (!w.empty() && opening(w.front())) w.remove_prefix(1);
  while (!w.empty() && closing(w.back())) w.remove_suffix(1);
  if (w.empty()) return false;
  return (shape.at && shape.dot && is_mail_address(w)) || (shape.dot && is_host_name(w)) ||
         ((shape.slash || shape.colon) && is_path(w)) || (w[0] == '-' && is_option_word(w)) ||
         (shape.hex >= 5 && has_hex_id(w)) || (shape.percent && has_percent_encoding(w)) ||
         (w.size() >= 16 && is_base64_run(w)) || (is_digit(w.front()) && is_number(w));
}

// Where an identifier closed by a bracket would end if a few bytes of
// text are glued after it, as a particle is ("(http://www.example.org)를"
// is "(http://www.example.org)8&"): after its bracket, or 0.
std::size_t glued_head(std::string_view word, const WordShape& shape) {
  constexpr std::size_t longest_glued = 8;
  if (!shape.closing || !(shape.at || shape.dot || shape.slash || shape.colon)) return 0;
  const std::size_t close = word.find_last_of(")>");
  if (close == std::string_view::npos || close + 1 == word.size() || word.size() - close - 1 > longest_glued)
    return 0;
  // Glued text, not the identifier going on ("...)/index.html").
  if (word.find_first_of("/.@:", close + 1) != std::string_view::npos) return 0;
  // Opened by its own bracket, or a URL whose bracket stands apart.
  const std::string_view head = word.substr(0, close + 1);
  const char opening = head.back() == ')' ? '(' : '<';
  return head.front() == opening || head.find("://") != std::string_view::npos ? head.size() : 0;
}

// How many bytes of the word are an identifier, from its start: the head
// before glued text when that is one, else the whole word or nothing. (The
// word's shape holds the head's, and its tests only ever look closer.)
std::size_t identifier_length(std::string_view word, const WordShape& shape) {
  for (std::size_t head = glued_head(word, shape);; head = 0) {
    const std::string_view span = head != 0 ? word.substr(0, head) : word;
    if (is_identifier(span, shape)) return span.size();
    if (head == 0) return 0;
  }
}

// Where a particle may be glued to a word that is an identifier as a whole
// ("--stdout" and 과 are "--stdout0z", "www.example.org" and 에서 are
// "www.example.org?!<-"): its last bytes after a head that is still one
// (an option's name, an address past its scheme or "www."). The word's
// size when it is of no such kind.
std::size_t glued_tail_from(std::string_view word) {
  constexpr std::size_t longest_particle = 8;
  std::size_t head = word.size();
  if (word.size() > 2 && word[0] == '-' && is_option_word(word))
    head = word[1] == '-' ? 4 : 3;
  else if (const std::size_t scheme = word.find("://"); scheme != std::string_view::npos)
    head = scheme + 4;
  else if (starts_with_name(word, "www."))
    head = 5;
  if (head >= word.size()) return word.size();
  return std::max(head, word.size() - std::min(word.size(), longest_particle));
}

// Where the value of an option word starts ("--locale=<...>" at the byte
// after '='), or 0 when the word is no option with a value.
std::size_t option_value_at(std::string_view word) {
  if (word.size() < 4 || word[0] != '-' || !is_option_word(word)) return 0;
  const std::size_t equals = word.find('=');
  return equals == std::string_view::npos || equals + 1 == word.size() ? 0 : equals + 1;
}

// "%s", "%d", "%1$s", "%-10s" as a word of their own, or with Korean glued
// after it ("%s님이" is "%s4T@L"): the directive's bytes. Inside a word,
// '%' is a stripped trail byte ("7%5i" is 램들). And a menu's mnemonic,
// "(_S)", in a program's messages: its two bytes would be a Hanja in
// brackets.
bool mark_format_directives(std::string_view line, std::vector<std::uint8_t>& keep) {
  bool any = false;
  const auto mark = [&keep, &any](std::size_t begin, std::size_t end) {
    std::fill(keep.begin() + static_cast<std::ptrdiff_t>(begin),
              keep.begin() + static_cast<std::ptrdiff_t>(end), keep_always);
    any = true;
  };
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '_' && i > 0 && line[i - 1] == '(' && i + 2 < line.size() && is_alnum(line[i + 1]) &&
        line[i + 2] == ')') {
      mark(i, i + 2);
      continue;
    }
    if (line[i] != '%') continue;
    if (i > 0 && line[i - 1] != ' ' && line[i - 1] != '\t' && line[i - 1] != '"' &&
        line[i - 1] != '\'' && line[i - 1] != '(')
      continue;
    std::size_t e = i + 1;
    while (e < line.size() && e - i < 6 &&
           (is_digit(line[e]) || line[e] == '$' || line[e] == '-' || line[e] == '.'))
      ++e;
    if (e < line.size() && std::string_view("sdiuxXcfglS").find(line[e]) != std::string_view::npos &&
        (e + 1 == line.size() || std::string_view(" \t\r\n\"'),.:;").find(line[e + 1]) !=
                                     std::string_view::npos ||
         (line[e + 1] >= '0' && line[e + 1] <= 'H'))) {
      mark(i, e + 1);
      i = e;
    }
  }
  return any;
}

}  // namespace

bool mark_identifiers(std::string_view line, std::vector<std::uint8_t>& keep) {
  keep.assign(line.size(), 0);
  const auto mark = [&keep](std::size_t begin, std::size_t end) {
    std::fill(keep.begin() + static_cast<std::ptrdiff_t>(begin),
              keep.begin() + static_cast<std::ptrdiff_t>(end), keep_always);
  };
  bool any = false;
  std::size_t from = 0;
  if (const std::string_view name = field_name(line); !name.empty()) {
    if (is_structured_field(name)) {
      mark(0, line.size());
      return true;
    }
    if (is_text_bearing_field(name)) {
      mark(0, name.size() + 1);
      from = name.size() + 1;
      any = true;
    }
  }
  // A MIME boundary: "--" and one word.
  if (line.starts_with("--") && line.size() > 2 && is_word_byte(line[2])) {
    std::size_t e = 2;
    while (e < line.size() && is_word_byte(line[e])) ++e;
    if (line.substr(e).find_first_not_of(" \t\r\n") == std::string_view::npos) {
      mark(0, line.size());
      return true;
    }
  }
  // Digits alone are a number beside an English word ("22 Mar 1998",
  // "version 2 of 3"), and kept then; and so are words of digits alone in
  // a list of numbers: four or more one after another, or three with one
  // of odd length, which no stripped word has. Fewer may be Korean words
  // ("5518 5518" is 도구 도구, "8686 86 13" 마마 마 교).
  bool previous_english = false;
  std::size_t digits_begin = 0, digits_end = 0;  // a word of digits alone, unmarked yet
  bool digits_after_english = false;
  std::size_t numbers_begin = 0, numbers = 0;  // words of digits alone in a row
  bool odd_number = false;                     // one of them of odd length
  for (std::size_t i = from; i < line.size();) {
    if (!is_word_byte(line[i])) {
      ++i;
      continue;
    }
    const WordShape shape = word_at(line, i);
    const std::size_t e = i + shape.size;
    const std::string_view word = line.substr(i, shape.size);
    const bool may_be = may_be_identifier(shape);
    // An option with a value ("--field-separator=<...>", "--level=3"): its
    // name is kept, and its value judged as a word of its own, which may
    // be Korean (a placeholder) or an identifier.
    if (const std::size_t value = may_be ? option_value_at(word) : 0; value != 0) {
      if (digits_end > digits_begin && digits_after_english) mark(digits_begin, digits_end);
      digits_begin = digits_end = 0;
      numbers = 0;
      previous_english = false;
      mark(i, i + value);
      any = true;
      i += value;
      continue;
    }
    if (const std::size_t length = may_be ? identifier_length(word, shape) : 0; length != 0) {
      const std::size_t tail = length == word.size() ? glued_tail_from(word) : length;
      mark(i, i + tail);
      std::fill(keep.begin() + static_cast<std::ptrdiff_t>(i + tail),
                keep.begin() + static_cast<std::ptrdiff_t>(i + length), keep_unless_glued);
      any = true;
    }
    const bool english = is_english_word(shape);
    if (digits_end > digits_begin && (digits_after_english || english)) {
      mark(digits_begin, digits_end);
      any = true;
    }
    digits_begin = digits_end = 0;
    if (shape.digits == shape.size) {
      digits_begin = i;
      digits_end = e;
      digits_after_english = previous_english;
      if (numbers++ == 0) {
        numbers_begin = i;
        odd_number = false;
      }
      odd_number = odd_number || shape.size % 2 != 0;
      if (numbers >= 4 || (numbers == 3 && odd_number)) {
        mark(numbers_begin, e);
        any = true;
      }
    } else {
      numbers = 0;
    }
    previous_english = english;
    i = e;
  }
  if (digits_end > digits_begin && digits_after_english) {
    mark(digits_begin, digits_end);
    any = true;
  }
  if (line.find('%') != std::string_view::npos || line.find("(_") != std::string_view::npos)
    any = mark_format_directives(line, keep) || any;
  return any;
}

}  // namespace ksmend
