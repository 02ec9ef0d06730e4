#include "mime/header_values.h"

#include <algorithm>
#include <cstddef>
#include <map>

#include "common/char_class.h"
#include "common/header_fields.h"

namespace ksmend {

namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}


// RFC 2045 tspecials end a token.
bool is_token_end(char c) {
  return is_blank_or_line_end(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '@' || c == ',' ||
         c == ';' || c == ':' || c == '\\' || c == '"' || c == '/' || c == '[' || c == ']' ||
         c == '?' || c == '=';
}

// Reads a header value token by token, skipping blanks and comments.
class ValueReader {
 public:
  explicit ValueReader(std::string_view s) : s_(s) {}

  void skip_blanks_and_comments() {
    while (i_ < s_.size()) {
      if (is_blank_or_line_end(s_[i_])) {
        ++i_;
      } else if (s_[i_] == '(') {
        skip_comment();
      } else {
        return;
      }
    }
  }

  // A comment, nested ones in it; one left open runs to the end.
  void skip_comment() {
    int depth = 0;
    for (; i_ < s_.size(); ++i_) {
      if (s_[i_] == '\\') {
        // A quoted pair; a backslash that ends the text quotes nothing.
        if (i_ + 1 == s_.size()) break;
        ++i_;
      } else if (s_[i_] == '(') {
        ++depth;
      } else if (s_[i_] == ')' && --depth == 0) {
        ++i_;
        break;
      }
    }
  }

  bool at(char c) {
    skip_blanks_and_comments();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  bool done() {
    skip_blanks_and_comments();
    return i_ >= s_.size();
  }

  // A token (attribute names allow '*' for RFC 2231), or empty.
  std::string_view token() {
    skip_blanks_and_comments();
    const std::size_t start = i_;
    while (i_ < s_.size() && !is_token_end(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }

  // A quoted string (unquoted) or a token; a value of an unquoted word
  // runs to the next ';' when it holds characters a token may not.
  std::string value() {
    skip_blanks_and_comments();
    if (i_ < s_.size() && s_[i_] == '"') {
      std::string out;
      for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_) {
        if (s_[i_] == '\\' && i_ + 1 < s_.size()) ++i_;
        if (s_[i_] != '\r' && s_[i_] != '\n') out.push_back(s_[i_]);
      }
      if (i_ < s_.size()) ++i_;
      return out;
    }
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] != ';' && !is_blank_or_line_end(s_[i_]) && s_[i_] != '(') ++i_;
    return std::string(s_.substr(start, i_ - start));
  }

  // Over text that does not read to the next ';' that separates: a ';'
  // inside quotes or a comment is text, whichever way the reader came.
  void skip_to_semicolon() {
    while (i_ < s_.size() && s_[i_] != ';') {
      if (s_[i_] == '"') {
        (void)value();
      } else if (s_[i_] == '(') {
        skip_comment();
      } else {
        ++i_;
      }
    }
  }

  [[nodiscard]] std::size_t position() const { return i_; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// RFC 2231: an extended value ("utf-8'en'%41b") or a later extended
// piece: its %XX escapes undone; the charset and language are dropped.
std::string extended_value(std::string_view v, bool first) {
  if (first) {
    const std::size_t q1 = v.find('\'');
    const std::size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
    if (q2 != std::string_view::npos) v.remove_prefix(q2 + 1);
  }
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(v[i + 1]) * 16 + hex(v[i + 2])));
      i += 2;
    } else {
      out.push_back(v[i]);
    }
  }
  return out;
}

// The parameters after the reader's position: "; name=value" each, with
// where each stands. A parameter without '=' is skipped.
std::vector<Parameter> read_parameters(ValueReader& r) {
  std::vector<Parameter> out;
  for (;;) {
    // Text that does not read after a value is passed over to the next
    // ';', as it is in a parameter's place: what follows it is read the
    // same whether a ';' came right after the value or not.
    if (!r.at(';')) {
      r.skip_to_semicolon();
      if (!r.at(';')) break;
    }
    const std::size_t semicolon = r.position() - 1;
    if (r.done()) break;
    r.skip_blanks_and_comments();
    const std::size_t begin = r.position();
    std::string name = lowered(r.token());
    if (name.empty() || !r.at('=')) {
      r.skip_to_semicolon();
      continue;
    }
    std::string value = r.value();
    out.push_back({std::move(name), std::move(value), semicolon, begin, r.position()});
  }
  return out;
}

}  // namespace

std::vector<Parameter> field_parameters(std::string_view field_text) {
  const std::size_t colon = field_text.find(':');
  if (colon == std::string_view::npos) return {};
  ValueReader r(field_text.substr(colon + 1));
  r.skip_to_semicolon();
  std::vector<Parameter> parameters = read_parameters(r);
  // A comment left open runs to the end of the text; the field's line end
  // is never part of a parameter.
  std::size_t text_end = field_text.size();
  while (text_end > 0 && (field_text[text_end - 1] == '\n' || field_text[text_end - 1] == '\r'))
    --text_end;
  for (Parameter& p : parameters) {
    p.semicolon = std::min(p.semicolon + colon + 1, text_end);
    p.begin = std::min(p.begin + colon + 1, text_end);
    p.end = std::min(p.end + colon + 1, text_end);
  }
  return parameters;
}

namespace {

// Whether text stands right at `at` that would read as part of a value
// written before it: then a blank goes between them. Not a ';': that
// would make a parameter's place of text that was junk after a value, and
// junk and a value read quotes otherwise. A comment ends any value.
bool glued_at(std::string_view text, std::size_t at) {
  return at < text.size() && std::string_view("; \t\r\n(").find(text[at]) == std::string_view::npos;
}

// Where a quote opens that never closes, or npos: all after it is quoted.
std::size_t open_quote(std::string_view field_text) {
  std::size_t open = std::string_view::npos;
  for (std::size_t i = field_text.find(':'); i != std::string_view::npos && i < field_text.size(); ++i) {
    const char c = field_text[i];
    if (c == '\\' && open != std::string_view::npos) {
      ++i;
    } else if (c == '"') {
      open = open == std::string_view::npos ? i : std::string_view::npos;
    }
  }
  return open;
}

// Where the value's first word ends, as the parameter reader sees it: at
// the first ';' outside quotes; or, where there is none, before a quote
// left open (which would swallow what follows it) or at the line end.
std::size_t value_end(std::string_view field_text) {
  std::size_t colon = field_text.find(':');
  colon = colon == std::string_view::npos ? 0 : colon + 1;
  const std::string_view value = field_text.substr(colon);
  ValueReader r(value);
  r.skip_to_semicolon();
  if (r.position() < value.size()) return colon + r.position();
  if (const std::size_t quote = value.find('"'); quote != std::string_view::npos)
    return colon + quote;
  std::size_t end = field_text.size();
  while (end > colon && (field_text[end - 1] == '\n' || field_text[end - 1] == '\r')) --end;
  return end;
}

}  // namespace

namespace {

std::string inserted_at(std::string_view field_text, std::size_t at, std::string_view replacement) {
  std::string out(field_text.substr(0, at));
  out.append("; ").append(replacement);
  if (glued_at(field_text, at)) out.push_back(' ');
  out.append(field_text.substr(at));
  return out;
}

// Whether the parameter reader finds `replacement` in the field.
bool reads_back(std::string_view field_text, std::string_view base, std::string_view replacement) {
  const std::size_t eq = replacement.find('=');
  const std::string_view value = eq == std::string_view::npos ? "" : replacement.substr(eq + 1);
  for (const Parameter& p : field_parameters(field_text))
    if (p.base() == base) return p.value == value;
  return false;
}

// Right after the value's first word ("text/plain", "attachment"), as the
// reader reads it: a parameter put there is always read.
std::size_t first_word_end(std::string_view field_text) {
  std::size_t colon = field_text.find(':');
  colon = colon == std::string_view::npos ? 0 : colon + 1;
  ValueReader r(field_text.substr(colon));
  (void)r.token();
  if (r.at('/')) (void)r.token();
  return colon + r.position();
}

}  // namespace

namespace {

// The field's text with the first piece of the parameter `base` replaced
// by `replacement`, or dropped with its ';' when that is empty, and every
// further piece dropped so; empty when it has none. Where the text after a
// piece would be read with what stands before it, a blank keeps them
// apart.
std::string with_pieces_replaced(std::string_view field_text, std::string_view base,
                                 std::string_view replacement) {
  std::string out;
  std::size_t copied = 0;
  bool replaced = false;
  for (const Parameter& p : field_parameters(field_text)) {
    if (p.base() != base) continue;
    if (!replaced && !replacement.empty()) {
      out.append(field_text.substr(copied, p.begin - copied)).append(replacement);
    } else {
      const std::size_t cut = p.semicolon < copied ? p.begin : p.semicolon;
      out.append(field_text.substr(copied, cut - copied));
    }
    if (glued_at(field_text, p.end)) out.push_back(' ');
    replaced = true;
    copied = p.end;
  }
  if (replaced) out.append(field_text.substr(copied));
  return out;
}

}  // namespace

std::string with_parameter(std::string_view field_text, std::string_view base,
                           std::string_view replacement) {
  std::string out = with_pieces_replaced(field_text, base, replacement);
  if (out.empty()) {
    // After the last parameter that reads, or after the value's first word
    // when none does.
    const std::vector<Parameter> parameters = field_parameters(field_text);
    std::size_t at = parameters.empty() ? value_end(field_text) : parameters.back().end;
    at = std::min(at, open_quote(field_text));
    out = inserted_at(field_text, at, replacement);
  }
  if (reads_back(out, base, replacement)) return out;
  // Text that does not read (a comment or a quote left open) may swallow
  // what was put behind it: then the parameter goes first, where the
  // reader finds it before anything else, and its old pieces go, so that
  // setting it again changes nothing.
  if (const std::string without = with_pieces_replaced(field_text, base, {}); !without.empty()) {
    out = inserted_at(without, first_word_end(without), replacement);
    if (reads_back(out, base, replacement)) return out;
  }
  return inserted_at(field_text, first_word_end(field_text), replacement);
}

std::string_view ContentType::parameter(std::string_view name) const {
  for (const auto& [n, v] : parameters)
    if (n == name) return v;
  return {};
}

bool ContentType::has_parameter(std::string_view name) const {
  return std::ranges::any_of(parameters, [name](const auto& p) { return p.first == name; });
}

ContentType parse_content_type(std::string_view value) {
  ContentType ct;
  ValueReader r(value);
  const std::string_view type = r.token();
  if (type.empty() || !r.at('/')) return ct;
  const std::string_view subtype = r.token();
  if (subtype.empty()) return ct;
  ct.type = lowered(type);
  ct.subtype = lowered(subtype);
  // Text that does not read between the type and its parameters is passed
  // over, as the writer of parameters passes it over.
  r.skip_to_semicolon();

  // Pieces of continued parameters, by name and number.
  struct Piece {
    std::string text;
    bool extended;
  };
  std::map<std::string, std::map<int, Piece>> continued;
  for (Parameter& p : read_parameters(r)) {
    std::string& name = p.name;
    const std::string& v = p.value;
    const std::size_t star = name.find('*');
    if (star == std::string::npos) {
      if (!ct.has_parameter(name)) ct.parameters.emplace_back(std::move(name), v);
      continue;
    }
    // name*=ext, name*N=v, name*N*=ext
    const std::string base = name.substr(0, star);
    const std::string rest = name.substr(star + 1);
    // "name*" alone is one extended value; "name*N*" an extended piece.
    const bool extended = rest.empty() || rest.back() == '*';
    const std::string number = rest.empty() ? "0" : extended ? rest.substr(0, rest.size() - 1) : rest;
    if (number.empty() || number.size() > 4 ||
        !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    continued[base][std::stoi(number)] = {v, extended};
  }
  for (auto& entry : continued) {
    const std::string& name = entry.first;
    auto& pieces = entry.second;
    std::string joined;
    for (int k = 0; pieces.contains(k); ++k)
      joined += pieces[k].extended ? extended_value(pieces[k].text, k == 0) : pieces[k].text;
    // RFC 2231 values win over plain ones of the same name.
    const auto it =
        std::ranges::find_if(ct.parameters, [&name](const auto& p) { return p.first == name; });
    if (it != ct.parameters.end())
      it->second = joined;
    else
      ct.parameters.emplace_back(name, joined);
  }
  return ct;
}

TransferEncoding parse_transfer_encoding(std::string_view value) {
  ValueReader r(value);
  const std::string name = lowered(r.token());
  if (name.empty()) return TransferEncoding::none;
  if (name == "7bit") return TransferEncoding::seven_bit;
  if (name == "8bit") return TransferEncoding::eight_bit;
  if (name == "binary") return TransferEncoding::binary;
  if (name == "quoted-printable") return TransferEncoding::quoted_printable;
  if (name == "base64") return TransferEncoding::base64;
  return TransferEncoding::other;
}

bool is_attachment_disposition(std::string_view value) {
  ValueReader r(value);
  return lowered(r.token()) == "attachment";
}

HeaderField parse_header_field(std::string_view text) {
  HeaderField f;
  f.name = field_name(text, /*blanks_before_colon=*/true);
  if (f.name.empty()) return f;
  const std::string_view rest = text.substr(text.find(':') + 1);
  // The value unfolded: every byte but the line ends, in room made once.
  f.value.resize(rest.size());
  char* o = f.value.data();
  for (const char c : rest)
    if (c != '\r' && c != '\n') *o++ = c;
  f.value.resize(static_cast<std::size_t>(o - f.value.data()));
  return f;
}

}  // namespace ksmend
