#include "mime/mime_filter.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset_names.h"
#include "classify/classify.h"
#include "decode/decode.h"
#include "mime/body_decode.h"
#include "mime/header_output.h"
#include "mime/header_values.h"
#include "nomsb/reader.h"

namespace ksmend {

namespace {

// A header block longer than this is copied as it is, and its part too.
constexpr std::size_t longest_header = std::size_t{1} << 20;
// The lines of a text part looked at before deciding how to read it.
constexpr std::size_t lookahead_lines = 32;
constexpr std::size_t lookahead_bytes = std::size_t{64} << 10;

bool is_empty_line(std::string_view line) { return line == "\n" || line == "\r\n"; }

bool has_high_byte(std::string_view s) {
  unsigned char any = 0;
  for (const char c : s) any |= static_cast<unsigned char>(c);  // vectorises
  return (any & 0x80U) != 0;
}

// Whether a line starts a header field: a name of printable ASCII, then ':'.
bool is_field_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return !name.empty() && std::ranges::none_of(name, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u >= 0x7f;
  });
}

// Unstructured fields whose text a stripped message may have lost its 8th
// bit in.
bool is_text_field(std::string_view name) {
  return same_name(name, "Subject") || same_name(name, "Comments") ||
         same_name(name, "Content-Description") || same_name(name, "Organization") ||
         same_name(name, "Summary");
}

// How a text part's bytes reach the output charset.
enum class Source {
  korean,  // CP949 and its aliases, or nothing declared (Korean mail)
  iso,     // ISO-2022-KR: shifted to CP949
  utf8,    // UTF-8
  other,   // another charset: kept as it is, or through iconv(3) to UTF-8
};

enum class BodyKind { copy, text, undeclared };

struct Field {
  std::size_t begin;  // in the header block
  std::size_t end;
};

class MimeReader {
 public:
  MimeReader(const FilterOptions& options, LineSource& lines, ByteSink& out, FilterStats& stats)
      : options_(options), lines_(lines), out_(out), stats_(stats), line_filter_(options) {
    if (options.nomsb_model != nullptr) nomsb_.emplace(*options.nomsb_model);
  }

  void line(std::string_view line, bool new_message);
  void finish();

 private:
  // Header blocks.
  void start_header(bool message) {
    state_ = State::header;
    header_.clear();
    fields_.clear();
    header_is_message_ = message;
  }
  void header_line(std::string_view line);
  void end_header(std::string_view blank_line);
  void write_header_block(const std::string* charset, const std::string* encoding,
                          bool add_mime_version);
  void write_header_line(std::string_view line, std::string_view field_name);

  // Bodies.
  void body_line(std::string_view line);
  void decide_text_part();
  // A line of a text part; `judged_stripped` when the detector already
  // found it stripped.
  void text_line(std::string_view line, bool judged_stripped = false);
  void finish_part(bool at_boundary);
  void emit(std::string_view bytes);
  bool restore_stripped(std::string_view line, bool judged_stripped, ByteSink& out);
  bool looks_stripped(std::string_view line);

  // Multipart.
  std::optional<std::pair<std::size_t, bool>> boundary_of(std::string_view line) const;
  void at_boundary(std::size_t level, bool close, std::string_view line);

  enum class State { start, header, body, preamble, epilogue };

  // --stats: what each line became, blank lines apart.
  void count(std::string_view line, LineType type) {
    if (is_blank_line(line))
      ++stats_.blank_lines;
    else
      ++stats_.lines_by_type[type];
  }
  void count_lines(std::string_view lines, LineType type) {
    while (!lines.empty()) {
      const std::size_t end = std::min(lines.find('\n'), lines.size() - 1) + 1;
      count(lines.substr(0, end), type);
      lines.remove_prefix(end);
    }
  }
  // Lines written as they are.
  void copy(std::string_view lines) {
    out_.append(lines);
    count_lines(lines, LINE_PLAIN);
  }

  const FilterOptions& options_;
  LineSource& lines_;
  ByteSink& out_;
  FilterStats& stats_;
  LineFilter line_filter_;  // the line heuristics, for undeclared bodies
  std::optional<NomsbReader> nomsb_;
  Cp949HeaderWords cp949_words_;

  State state_ = State::start;
  std::vector<std::string> boundaries_;  // open multiparts, outermost first

  // The header block being read, and its fields.
  std::string header_;
  std::vector<Field> fields_;
  std::vector<HeaderField> parsed_;  // each field's name and value
  bool header_is_message_ = false;

  // The text part being read.
  BodyKind kind_ = BodyKind::copy;
  TransferEncoding encoding_ = TransferEncoding::none;
  Source source_ = Source::korean;
  std::string charset_;  // as declared
  bool undeclared_ = false;
  bool stripped_ = false;
  bool deciding_ = false;  // lines go to the lookahead
  std::string lookahead_;
  std::vector<std::size_t> lookahead_ends_;
  std::size_t lookahead_non_blank_ = 0;
  std::size_t judge_lines_ = 0;  // non-blank lines to see before deciding
  std::vector<bool> stripped_lines_;  // the detector's answer for each
  std::string pending_header_;  // written once the part is decided
  std::string header_blank_;
  QpBodyDecoder qp_;
  Base64BodyDecoder base64_;
  std::string held_blanks_;   // blank lines after Base64 data
  std::string_view line_end_ = "\n";
  bool last_was_newline_ = true;
  ByteSink decoded_;
  CachedIconv to_utf8_{"UTF-8"};  // a text part in another charset
};

void MimeReader::line(std::string_view line, bool new_message) {
  if (new_message) {
    finish();
    copy(line);  // the mbox "From " line
    start_header(true);
    return;
  }
  switch (state_) {
    case State::start:
      // An input without a "From " line is one message.
      start_header(true);
      header_line(line);
      return;
    case State::header:
      // A boundary ends even a header block that has not ended.
      if (const auto b = boundary_of(line)) {
        at_boundary(b->first, b->second, line);
        return;
      }
      header_line(line);
      return;
    case State::body:
    case State::preamble:
    case State::epilogue:
      if (const auto b = boundary_of(line)) {
        at_boundary(b->first, b->second, line);
        return;
      }
      if (state_ == State::body)
        body_line(line);
      else
        copy(line);
      return;
  }
}

void MimeReader::header_line(std::string_view line) {
  if (is_empty_line(line)) {
    end_header(line);
    return;
  }
  const bool continuation = (line[0] == ' ' || line[0] == '\t') && !fields_.empty();
  const bool field = is_field_line(line);
  if ((!continuation && !field) || header_.size() + line.size() > longest_header) {
    // No field and no blank line: the header block ends without one, or is
    // too long to hold. What was read is written as it is.
    copy(header_);
    header_.clear();
    fields_.clear();
    kind_ = BodyKind::copy;
    state_ = State::body;
    deciding_ = false;
    body_line(line);
    return;
  }
  if (continuation)
    fields_.back().end += line.size();
  else
    fields_.push_back({header_.size(), header_.size() + line.size()});
  header_.append(line);
}

void MimeReader::end_header(std::string_view blank_line) {
  const std::string* content_type_text = nullptr;
  const std::string* encoding_text = nullptr;
  parsed_.clear();
  for (const Field& f : fields_)
    parsed_.push_back(parse_header_field(std::string_view(header_).substr(f.begin, f.end - f.begin)));
  bool mime_version = false;
  for (const HeaderField& f : parsed_) {
    if (same_name(f.name, "Content-Type") && content_type_text == nullptr)
      content_type_text = &f.value;
    else if (same_name(f.name, "Content-Transfer-Encoding") && encoding_text == nullptr)
      encoding_text = &f.value;
    else if (same_name(f.name, "MIME-Version"))
      mime_version = true;
  }
  const ContentType ct =
      content_type_text != nullptr ? parse_content_type(*content_type_text) : ContentType{};
  encoding_ = encoding_text != nullptr ? parse_transfer_encoding(*encoding_text)
                                       : TransferEncoding::none;
  header_blank_.assign(blank_line);
  line_end_ = line_end_of(blank_line) == "\r\n" ? std::string_view("\r\n") : std::string_view("\n");
  undeclared_ = header_is_message_ && !mime_version && content_type_text == nullptr;

  const bool unencoded = encoding_ == TransferEncoding::none ||
                         encoding_ == TransferEncoding::seven_bit ||
                         encoding_ == TransferEncoding::eight_bit ||
                         encoding_ == TransferEncoding::binary;
  if (ct.type == "multipart" && !ct.parameter("boundary").empty()) {
    write_header_block(nullptr, nullptr, false);
    copy(header_blank_);
    boundaries_.emplace_back(ct.parameter("boundary"));
    state_ = State::preamble;
    return;
  }
  if (ct.type == "message" && ct.subtype == "rfc822" && unencoded) {
    write_header_block(nullptr, nullptr, false);
    copy(header_blank_);
    start_header(true);
    return;
  }
  const bool text = content_type_text == nullptr || ct.type == "text";
  const bool known_encoding = encoding_ != TransferEncoding::other;
  state_ = State::body;
  if (!text || !known_encoding || (content_type_text != nullptr && ct.type.empty())) {
    kind_ = BodyKind::copy;
    copy(header_);
    copy(header_blank_);
    return;
  }
  kind_ = undeclared_ ? BodyKind::undeclared : BodyKind::text;
  charset_.assign(ct.parameter("charset"));
  const std::string_view cs = charset_;
  if (cs.empty() || same_name(cs, "us-ascii")) {
    source_ = Source::korean;  // Korean mail often declared nothing, or lied
  } else {
    switch (charset_family(cs)) {
      case CharsetFamily::cp949:
        source_ = Source::korean;
        break;
      case CharsetFamily::iso2022kr:
        source_ = Source::iso;
        break;
      case CharsetFamily::utf8:
        source_ = Source::utf8;
        break;
      case CharsetFamily::other:
        source_ = Source::other;
        break;
    }
  }
  // The part is decided once enough of its first lines are seen: those of
  // a message that declares nothing, or of Korean text that may have been
  // stripped (or, under --utf8, may hold 8-bit bytes it does not declare),
  // and the first of a Base64 body, which may not be Base64 at all.
  stripped_ = false;
  lookahead_.clear();
  lookahead_ends_.clear();
  lookahead_non_blank_ = 0;
  held_blanks_.clear();
  last_was_newline_ = true;
  const bool decoded = encoding_ == TransferEncoding::quoted_printable ||
                       encoding_ == TransferEncoding::base64;
  if (kind_ == BodyKind::undeclared || (!decoded && source_ == Source::korean))
    judge_lines_ = lookahead_lines;
  else if (encoding_ == TransferEncoding::base64)
    judge_lines_ = 1;
  else
    judge_lines_ = 0;
  deciding_ = true;
  if (judge_lines_ == 0) decide_text_part();
}

void MimeReader::body_line(std::string_view line) {
  if (kind_ == BodyKind::copy) {
    copy(line);
    return;
  }
  if (deciding_) {
    lookahead_.append(line);
    lookahead_ends_.push_back(lookahead_.size());
    lookahead_non_blank_ += static_cast<std::size_t>(!is_blank_line(line));
    if (lookahead_non_blank_ >= judge_lines_ || lookahead_ends_.size() >= lookahead_lines ||
        lookahead_.size() >= lookahead_bytes)
      decide_text_part();
    return;
  }
  text_line(line);
}

bool MimeReader::looks_stripped(std::string_view line) {
  if (!nomsb_) return looks_like_nomsb(line);
  if (!nomsb_->might_be_stripped(line)) return false;
  nomsb_->read(line);
  return nomsb_->looks_stripped();
}

bool MimeReader::restore_stripped(std::string_view line, bool judged_stripped, ByteSink& out) {
  if (is_blank_line(line) || has_high_byte(line)) return false;
  if (nomsb_) {
    nomsb_->read(line);
    nomsb_->write_restored(out);
    return true;
  }
  if (!judged_stripped && !looks_like_nomsb(line)) return false;
  restore_nomsb_line(line, out);
  return true;
}

void MimeReader::decide_text_part() {
  deciding_ = false;
  std::vector<std::string_view> lines;
  for (std::size_t k = 0, begin = 0; k < lookahead_ends_.size(); begin = lookahead_ends_[k++])
    lines.push_back(std::string_view(lookahead_).substr(begin, lookahead_ends_[k] - begin));
  std::size_t non_blank = 0;
  std::size_t qp = 0;
  std::size_t base64 = 0;
  std::size_t stripped = 0;
  bool high = false;
  bool base64_body = true;
  for (const std::string_view l : lines) {
    if (is_blank_line(l)) continue;
    ++non_blank;
    high = high || has_high_byte(l);
    if (encoding_ == TransferEncoding::base64 || kind_ == BodyKind::undeclared)
      base64_body = base64_body && Base64BodyDecoder::is_base64_line(l);
    if (kind_ == BodyKind::undeclared) {
      const auto type = classify_line_by_signs(l);
      qp += static_cast<std::size_t>(type == LINE_QP);
      base64 += static_cast<std::size_t>(type == LINE_BASE64);
    }
  }
  const bool not_base64 = encoding_ == TransferEncoding::base64 && !base64_body;
  if (kind_ == BodyKind::undeclared && !options_.forced) {
    // Encoded as a whole, or not at all: a stray line never decides.
    if (2 * qp > non_blank) encoding_ = TransferEncoding::quoted_printable;
    else if (2 * base64 > non_blank && base64_body) encoding_ = TransferEncoding::base64;
  }
  const bool decoded = encoding_ == TransferEncoding::quoted_printable ||
                       encoding_ == TransferEncoding::base64;
  // Only Korean text, or text that declares no charset, can have lost its
  // 8th bit; us-ascii declared is taken at its word here.
  const bool may_be_stripped = source_ == Source::korean && !same_name(charset_, "us-ascii");
  stripped_lines_.assign(lines.size(), false);
  if (!decoded && may_be_stripped && !high) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (is_blank_line(lines[k])) continue;
      stripped_lines_[k] = looks_stripped(lines[k]);
      stripped += static_cast<std::size_t>(stripped_lines_[k]);
    }
  }
  stripped_ = non_blank > 0 && 2 * stripped > non_blank;

  if (not_base64) {
    kind_ = BodyKind::copy;
    copy(header_);
    copy(header_blank_);
  } else {
    // What the part's header must now say.
    const bool utf8 = options_.utf8 != nullptr;
    // Under --utf8 a part that declares a charset other than UTF-8 says
    // so no longer; one that declares none, or us-ascii, needs to say
    // nothing while all its first lines are ASCII.
    const bool declared = !charset_.empty() && !same_name(charset_, "us-ascii");
    const bool converts = decoded || stripped_ || source_ == Source::iso ||
                          (utf8 && source_ != Source::utf8 && (declared || high));
    std::string content_type;
    std::string transfer_encoding;
    if (converts) {
      // The bytes now written: UTF-8; or a Korean charset's own name (which
      // names CP949's extra syllables right); or EUC-KR for ISO-2022-KR and
      // Korean that declared nothing; or the part's own charset, kept.
      const bool named_korean = source_ == Source::korean && declared;
      const bool becomes_euc_kr =
          (source_ == Source::korean && !declared) || source_ == Source::iso;
      std::string out_charset = charset_;
      if (utf8)
        out_charset = "utf-8";
      else if (becomes_euc_kr && !named_korean)
        out_charset = "euc-kr";
      content_type = out_charset;
      transfer_encoding = "8bit";
    }
    if (kind_ == BodyKind::undeclared && options_.forced) {
      // Every line forced, as in the line mode: the header says nothing new.
      write_header_block(nullptr, nullptr, false);
    } else {
      write_header_block(content_type.empty() ? nullptr : &content_type,
                         transfer_encoding.empty() ? nullptr : &transfer_encoding,
                         kind_ == BodyKind::undeclared);
    }
    copy(header_blank_);
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (kind_ == BodyKind::copy)
      copy(lines[k]);
    else
      text_line(lines[k], stripped_lines_[k]);
  }
  lookahead_.clear();
  lookahead_ends_.clear();
}

void MimeReader::text_line(std::string_view line, bool judged_stripped) {
  if (kind_ == BodyKind::undeclared && options_.forced) {
    line_filter_.filter_line(line, lines_, out_);
    count(line, line_filter_.previous_type());
    return;
  }
  decoded_.clear();
  LineType type = LINE_PLAIN;
  bool as_it_is = false;
  if (const std::string_view end = line_end_of(line); !end.empty()) line_end_ = end;
  switch (encoding_) {
    case TransferEncoding::quoted_printable:
      qp_.add(line, decoded_);
      type = LINE_QP;
      break;
    case TransferEncoding::base64:
      count(line, LINE_BASE64);
      if (is_blank_line(line)) {
        held_blanks_.append(line);
        return;
      }
      held_blanks_.clear();
      base64_.add(line, decoded_);
      emit(decoded_.view());
      return;
    default:
      if (source_ == Source::iso) {
        decode_iso2022kr_line(line, decoded_);
        type = LINE_ISO2022KR;
      } else if (source_ == Source::korean) {
        const auto signs = classify_line_by_signs(line);
        if (signs == LINE_ISO2022KR) {
          decode_iso2022kr_line(line, decoded_);
          type = LINE_ISO2022KR;
        } else if (signs == LINE_HEADER_WORDS && kind_ == BodyKind::undeclared) {
          // As the line heuristics would: written as a header line.
          if (options_.utf8 != nullptr) {
            options_.utf8->write_header_line(line, out_);
          } else {
            decode_header_line(line, out_);
          }
          last_was_newline_ = line.ends_with('\n');
          count(line, LINE_HEADER_WORDS);
          return;
        } else if (stripped_ && restore_stripped(line, judged_stripped, decoded_)) {
          type = LINE_NOMSB;
        } else {
          as_it_is = true;
        }
      } else {
        as_it_is = true;
      }
      break;
  }
  count(line, type);
  emit(as_it_is ? line : decoded_.view());  // a line as it is needs no copy
}

void MimeReader::emit(std::string_view bytes) {
  if (bytes.empty()) return;
  last_was_newline_ = bytes.back() == '\n';
  Utf8Output* utf8 = options_.utf8;
  if (utf8 == nullptr || source_ == Source::utf8) {
    out_.append(bytes);
    return;
  }
  if (source_ != Source::other) {
    utf8->write(bytes, out_);
    return;
  }
  // Another charset, to UTF-8 through iconv(3): what does not convert is
  // written as it is.
  if (!to_utf8_.convert(charset_, bytes, out_)) out_.append(bytes);
}

void MimeReader::finish_part(bool at_boundary) {
  if (state_ == State::header) {
    // A header block cut short: written as it is.
    copy(header_);
    header_.clear();
    fields_.clear();
    return;
  }
  if (state_ != State::body || kind_ == BodyKind::copy) return;
  if (deciding_) decide_text_part();
  if (kind_ == BodyKind::copy) return;
  const bool decoded = encoding_ == TransferEncoding::quoted_printable ||
                       encoding_ == TransferEncoding::base64;
  decoded_.clear();
  if (encoding_ == TransferEncoding::quoted_printable) qp_.finish(at_boundary, decoded_);
  if (encoding_ == TransferEncoding::base64) base64_.finish(decoded_);
  emit(decoded_.view());
  if (options_.utf8 != nullptr) options_.utf8->finish_line(out_);
  if (decoded) {
    // The line end before a boundary belongs to it; a message ends with
    // its line.
    if (at_boundary || !last_was_newline_) out_.append(line_end_);
    out_.append(held_blanks_);
  }
  held_blanks_.clear();
  kind_ = BodyKind::copy;
}

std::optional<std::pair<std::size_t, bool>> MimeReader::boundary_of(std::string_view line) const {
  if (boundaries_.empty() || !line.starts_with("--")) return std::nullopt;
  std::string_view text = line.substr(2);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '\t'))
    text.remove_suffix(1);
  for (std::size_t level = boundaries_.size(); level-- > 0;) {
    const std::string& b = boundaries_[level];
    if (text == b) return std::pair{level, false};
    if (text.size() == b.size() + 2 && text.starts_with(b) && text.ends_with("--"))
      return std::pair{level, true};
  }
  return std::nullopt;
}

void MimeReader::at_boundary(std::size_t level, bool close, std::string_view line) {
  finish_part(true);
  boundaries_.resize(level + 1);
  copy(line);
  if (close) {
    boundaries_.pop_back();
    state_ = State::epilogue;
  } else {
    start_header(false);
  }
}

void MimeReader::finish() {
  finish_part(false);
  boundaries_.clear();
  state_ = State::start;
}

// The header block, with the fields that must change rewritten: the
// charset of Content-Type and the Content-Transfer-Encoding.
void MimeReader::write_header_block(const std::string* charset, const std::string* encoding,
                                    bool add_mime_version) {
  bool wrote_type = false;
  bool wrote_encoding = false;
  for (std::size_t k = 0; k < fields_.size(); ++k) {
    const Field& f = fields_[k];
    const std::string_view text = std::string_view(header_).substr(f.begin, f.end - f.begin);
    const HeaderField& field = parsed_[k];
    const std::string_view end = line_end_of(text).empty() ? line_end_ : line_end_of(text);
    if (charset != nullptr && same_name(field.name, "Content-Type") && !wrote_type) {
      const ContentType ct = parse_content_type(field.value);
      std::string rewritten = std::string(field.name) + ": " +
                              (ct.type.empty() ? std::string("text/plain") : ct.type + "/" + ct.subtype) +
                              "; charset=" + *charset;
      for (const auto& [name, value] : ct.parameters) {
        if (name == "charset") continue;
        rewritten += "; " + name + "=\"";
        for (const char c : value) {
          if (c == '"' || c == '\\') rewritten.push_back('\\');
          rewritten.push_back(c);
        }
        rewritten += "\"";
      }
      out_.append(rewritten);
      out_.append(end);
      count_lines(text, LINE_PLAIN);
      wrote_type = true;
      continue;
    }
    if (encoding != nullptr && same_name(field.name, "Content-Transfer-Encoding") &&
        !wrote_encoding) {
      out_.append(std::string(field.name) + ": " + *encoding);
      out_.append(end);
      count_lines(text, LINE_PLAIN);
      wrote_encoding = true;
      continue;
    }
    // Field by field, line by line.
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      const std::size_t len = nl == std::string_view::npos ? rest.size() : nl + 1;
      write_header_line(rest.substr(0, len), field.name);
      rest.remove_prefix(len);
    }
  }
  if (add_mime_version && charset != nullptr) {
    out_.append("MIME-Version: 1.0");
    out_.append(line_end_);
  }
  if (charset != nullptr && !wrote_type) {
    out_.append("Content-Type: text/plain; charset=" + *charset);
    out_.append(line_end_);
  }
  if (encoding != nullptr && !wrote_encoding) {
    out_.append("Content-Transfer-Encoding: " + *encoding);
    out_.append(line_end_);
  }
}

void MimeReader::write_header_line(std::string_view line, std::string_view field_name) {
  if (classify_line_by_signs(line) == LINE_HEADER_WORDS && has_encoded_word(line)) {
    count(line, LINE_HEADER_WORDS);
    if (options_.utf8 != nullptr)
      options_.utf8->write_header_line(line, out_);
    else
      cp949_words_.write_header_line(line, out_);
    return;
  }
  // A stripped Subject and the like: its text after the name.
  if (is_text_field(field_name) && !has_high_byte(line)) {
    const std::size_t colon = line.find(':');
    const std::string_view text =
        colon != std::string_view::npos && line.substr(0, colon) == field_name ? line.substr(colon + 1)
                                                                              : line;
    if (looks_stripped(text)) {
      count(line, LINE_NOMSB);
      decoded_.clear();
      decoded_.append(line.substr(0, line.size() - text.size()));
      if (nomsb_) {
        nomsb_->read(text);
        nomsb_->write_restored(decoded_);
      } else {
        restore_nomsb_line(text, decoded_);
      }
      if (options_.utf8 != nullptr)
        options_.utf8->write_line(decoded_.view(), out_);
      else
        out_.append(decoded_.view());
      return;
    }
  }
  count(line, LINE_PLAIN);
  if (options_.utf8 != nullptr)
    options_.utf8->write_line(line, out_);
  else
    out_.append(line);
}

}  // namespace

FilterStats filter_mime(LineSource& lines, const FilterOptions& options, ByteSink& out) {
  FilterStats stats;
  CountingLines counted(lines, stats);
  MimeReader reader(options, counted, out, stats);
  std::string_view line;
  bool after_blank = true;  // the start of the input counts as after a blank line
  while (!out.failed() && counted.next_line(line)) {
    const bool new_message = after_blank && line.starts_with("From ");
    after_blank = is_empty_line(line);
    reader.line(line, new_message);
  }
  reader.finish();
  if (options.utf8 != nullptr) options.utf8->finish_line(out);
  return stats;
}

}  // namespace ksmend
