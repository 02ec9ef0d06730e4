#ifndef KSMEND_COMMON_HEADER_FIELDS_H
#define KSMEND_COMMON_HEADER_FIELDS_H

#include <cstdint>
#include <string_view>

namespace ksmend {

// What a header field's value is made of, which decides what may be read
// in it as text.
enum class FieldKind {
  unstructured,  // free text (Subject, Comments, Thread-Topic, ...): all of it
  address_list,  // addresses with display names (From, To, Resent-From, ...):
                 // the display names only
  structured,    // ids, dates, paths, parameters, and every field not known
                 // as one of the above (X-..., List-..., Content-Type, ...)
};

// The name of the header field that a line starts: printable ASCII but
// blanks, right before ':'; empty where the line starts none. With
// `blanks_before_colon` a name may be followed by blanks before its ':'
// ("Subject :", the obsolete syntax that readers accept), as the MIME
// reader takes it; the readers of stripped text do not, where " :" is the
// start of a syllable.
[[nodiscard]] std::string_view field_name(std::string_view line, bool blanks_before_colon = false) noexcept;

// The fields the mail reader asks about by name.
enum class KnownField : std::uint8_t {
  other,
  subject,
  from,
  date,
  content_type,
  content_transfer_encoding,
  content_disposition,
  content_length,
  lines,
  mime_version,
};

// What a field's name says of it: its kind, and which of those it is.
struct FieldFacts {
  FieldKind kind = FieldKind::structured;
  KnownField known = KnownField::other;
};

// The facts of a field by its name, without regard to case: found once
// for each field a header block holds.
[[nodiscard]] FieldFacts field_facts(std::string_view name) noexcept;

// The kind of a field by its name, without regard to case.
[[nodiscard]] FieldKind field_kind(std::string_view name) noexcept;

// Whether the name is one this catalogue lists (of any kind), as opposed to
// one it takes for structured because it does not know it.
[[nodiscard]] bool is_known_field(std::string_view name) noexcept;

}  // namespace ksmend

#endif
