/*
 * Gathers header lines into one string and records fields as offsets into it, which stay valid
 * when the string reallocates. The order is clear(), add_line() per line, then end(), which parses
 * the stored fields; until then the values keep their cleared defaults.
 */
#include "mime/header_block.h"

#include <algorithm>

#include "common/header_fields.h"

namespace ksmend {

void HeaderBlock::clear(bool message) {
  text_.clear();
  fields_.clear();
  blank_.clear();
  message_ = message;
  has_content_type_ = false;
  content_type_ = {};
  encoding_ = TransferEncoding::none;
  mime_version_ = false;
  attachment_ = false;
  charset_kind_ = Charset::none;
}

HeaderBlock::Added HeaderBlock::add_line(std::string_view line) {
  const bool continuation = !fields_.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t');
  const std::size_t name = continuation ? 0 : ksmend::field_name(line, /*blanks_before_colon=*/true).size();
  if (!continuation && name == 0) return Added::not_a_field;
  // Checked before anything is stored, so a refused line changes nothing; exactly `longest` bytes
  // still fit.
  if (text_.size() + line.size() > longest) return Added::too_long;
  if (continuation)
    fields_.back().end += line.size();
  else
    fields_.push_back(
        {text_.size(), text_.size() + line.size(), name, field_facts(line.substr(0, name))});
  // Appended last, since the offsets use the size before it: 10 bytes after 30 span 30 to 40.
  text_.append(line);
  return Added::line;
}

void HeaderBlock::end(std::string_view blank_line) {
  blank_.assign(blank_line);
  for (const Field& f : fields_) {
    const KnownField known = f.facts.known;
    // The first Content-Type wins even if it does not parse; an encoding read as none lets a later
    // field supply it.
    if (known == KnownField::content_type && !has_content_type_) {
      has_content_type_ = true;
      content_type_ = parse_content_type(parse_header_field(field_text(f)).value);
    } else if (known == KnownField::content_transfer_encoding && encoding_ == TransferEncoding::none) {
      encoding_ = parse_transfer_encoding(parse_header_field(field_text(f)).value);
    } else if (known == KnownField::mime_version) {
      mime_version_ = true;
    } else if (known == KnownField::content_disposition && !attachment_) {
      attachment_ = is_attachment_disposition(parse_header_field(field_text(f)).value);
    }
  }
  charset_kind_ = charset_named(content_type_.parameter("charset")).kind;
}

// Without a stored blank line this gives "\n".
std::string_view HeaderBlock::line_end() const {
  return std::string_view(blank_).ends_with("\r\n") ? "\r\n" : "\n";
}

}  // namespace ksmend
