#ifndef KSMEND_MIME_HEADER_BLOCK_H
#define KSMEND_MIME_HEADER_BLOCK_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "charset/charset_names.h"
#include "common/header_fields.h"
#include "mime/header_values.h"

namespace ksmend {

// One header block as read: its fields (a field is its first line and the
// folded lines after it), each field's name and unfolded value, and the
// values that decide a part, parsed once when the block ends.
class HeaderBlock {
 public:
  struct Field {
    std::size_t begin = 0;  // in text()
    std::size_t end = 0;
    std::size_t name_length = 0;  // the name stands at `begin`
    FieldFacts facts;             // what its name says of it
  };

  enum class Added { line, not_a_field, too_long };

  // Starts an empty block; `message` when it is a message's own header (at
  // the top of the folder, or of a message/rfc822 part).
  void clear(bool message);
  // Takes one line of the block. A line that is neither a field nor the
  // continuation of one, or a block past `longest` bytes, is not taken:
  // the block then ends without its blank line.
  Added add_line(std::string_view line);
  // The block ends at this blank line: the values that decide a part
  // are parsed.
  void end(std::string_view blank_line);

  [[nodiscard]] std::string_view text() const { return text_; }
  [[nodiscard]] const std::vector<Field>& fields() const { return fields_; }
  [[nodiscard]] std::string_view field_text(const Field& f) const {
    return std::string_view(text_).substr(f.begin, f.end - f.begin);
  }
  [[nodiscard]] std::string_view field_name(const Field& f) const {
    return std::string_view(text_).substr(f.begin, f.name_length);
  }
  [[nodiscard]] bool is_message() const { return message_; }
  [[nodiscard]] std::string_view blank_line() const { return blank_; }
  // The line end of the block ("\n" or "\r\n"), for lines added to it.
  [[nodiscard]] std::string_view line_end() const;

  // Parsed at end().
  [[nodiscard]] bool has_content_type() const { return has_content_type_; }
  [[nodiscard]] const ContentType& content_type() const { return content_type_; }
  [[nodiscard]] TransferEncoding transfer_encoding() const { return encoding_; }
  [[nodiscard]] bool has_mime_version() const { return mime_version_; }
  // Content-Disposition: attachment, a file that was sent.
  [[nodiscard]] bool is_attachment() const { return attachment_; }
  // What the charset parameter names (none without one), asked of every
  // part more than once.
  [[nodiscard]] Charset::Kind charset_kind() const { return charset_kind_; }

  static constexpr std::size_t longest = std::size_t{1} << 20;

 private:
  std::string text_;
  std::vector<Field> fields_;
  std::string blank_;
  bool message_ = false;
  bool has_content_type_ = false;
  ContentType content_type_;
  TransferEncoding encoding_ = TransferEncoding::none;
  bool mime_version_ = false;
  bool attachment_ = false;
  Charset::Kind charset_kind_ = Charset::none;
};


}  // namespace ksmend

#endif
