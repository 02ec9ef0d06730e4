/*
 * Classifies header fields by name and picks the name out of a raw line. One table holds the names
 * with their kinds; an index built from it at compile time groups the entries by name length, and
 * each lookup goes through that index. A name not in the table gets the default facts, structured
 * and other, so its value is not read as text. Nothing here changes at run time, so calls need no
 * order.
 */
#include "common/header_fields.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/ascii_case.h"

namespace ksmend {

namespace {

struct Field {
  std::string_view name;
  FieldKind kind;
  // Entries that leave this out are told apart by kind alone.
  KnownField known = KnownField::other;
};

// The one list of header fields. Unstructured fields are free text (RFC
// 5322, and the ones mailers added: Thread-Topic is Outlook's copy of the
// Subject); address fields carry display names; the structured ones here
// are those whose values look most like text and must not be read as it.
constexpr std::array<Field, 52> fields = {{
    {"Subject", FieldKind::unstructured, KnownField::subject},
    {"Comments", FieldKind::unstructured},
    {"Keywords", FieldKind::unstructured},
    {"Thread-Topic", FieldKind::unstructured},
    {"Organization", FieldKind::unstructured},
    {"Organisation", FieldKind::unstructured},
    {"Content-Description", FieldKind::unstructured},
    {"Summary", FieldKind::unstructured},
    {"Resent-Subject", FieldKind::unstructured},
    {"From", FieldKind::address_list, KnownField::from},
    {"To", FieldKind::address_list},
    {"Cc", FieldKind::address_list},
    {"Bcc", FieldKind::address_list},
    {"Reply-To", FieldKind::address_list},
    {"Sender", FieldKind::address_list},
    {"Resent-From", FieldKind::address_list},
    {"Resent-To", FieldKind::address_list},
    {"Resent-Cc", FieldKind::address_list},
    {"Resent-Bcc", FieldKind::address_list},
    {"Resent-Sender", FieldKind::address_list},
    {"Resent-Reply-To", FieldKind::address_list},
    {"Mail-Followup-To", FieldKind::address_list},
    {"Mail-Reply-To", FieldKind::address_list},
    {"Apparently-To", FieldKind::address_list},
    {"Disposition-Notification-To", FieldKind::address_list},
    {"Return-Receipt-To", FieldKind::address_list},
    {"Errors-To", FieldKind::address_list},
    {"Content-Type", FieldKind::structured, KnownField::content_type},
    {"Content-Transfer-Encoding", FieldKind::structured, KnownField::content_transfer_encoding},
    {"Content-Disposition", FieldKind::structured, KnownField::content_disposition},
    {"Content-ID", FieldKind::structured},
    {"Content-Language", FieldKind::structured},
    {"Content-Location", FieldKind::structured},
    {"Content-Length", FieldKind::structured, KnownField::content_length},
    {"Message-ID", FieldKind::structured},
    {"References", FieldKind::structured},
    {"In-Reply-To", FieldKind::structured},
    {"Received", FieldKind::structured},
    {"Return-Path", FieldKind::structured},
    {"Date", FieldKind::structured, KnownField::date},
    {"MIME-Version", FieldKind::structured, KnownField::mime_version},
    {"Delivered-To", FieldKind::structured},
    {"DKIM-Signature", FieldKind::structured},
    {"Authentication-Results", FieldKind::structured},
    {"Precedence", FieldKind::structured},
    {"Status", FieldKind::structured},
    {"Lines", FieldKind::structured, KnownField::lines},
    {"Resent-Message-ID", FieldKind::structured},
    {"Resent-Date", FieldKind::structured},
    {"Thread-Index", FieldKind::structured},
    {"Importance", FieldKind::structured},
    {"Priority", FieldKind::structured},
}};

// The list's entries by the length of their names: a name is compared
// only with those as long as it (every header line asks).
constexpr std::size_t longest_name =
    std::ranges::max(fields, {}, [](const Field& f) { return f.name.size(); }).name.size();
// Table positions grouped by name length: those for length n run from start[n] up to, but not
// including, start[n + 1]. Both arrays hold positions as single bytes, so the table must stay
// below 256 entries.
struct ByLength {
  std::array<std::uint8_t, fields.size()> order{};
  // One slot for each length from 0 to the longest, and one more so that the longest also has an
  // end.
  std::array<std::uint8_t, longest_name + 2> start{};  // of each length in `order`
};
// Goes through the table once for each length, so names of equal length keep their table order. No
// name has 0 or 1 letters and two have 2, To and Cc, so start[2] is 0 and start[3] is 2: looking
// up "cc" compares it with those two only.
constexpr ByLength by_length = [] {
  ByLength b;
  std::size_t at = 0;
  for (std::size_t length = 0; length <= longest_name; ++length) {
    b.start[length] = static_cast<std::uint8_t>(at);
    for (std::size_t k = 0; k < fields.size(); ++k)
      if (fields[k].name.size() == length) b.order[at++] = static_cast<std::uint8_t>(k);
  }
  b.start[longest_name + 1] = static_cast<std::uint8_t>(at);
  return b;
}();

const Field* find(std::string_view name) {
  // Also keeps the index into start within its bounds. An empty name passes, finds an empty range
  // and gives null.
  if (name.size() > longest_name) return nullptr;
  for (std::size_t k = by_length.start[name.size()]; k < by_length.start[name.size() + 1]; ++k)
    if (same_name(name, fields[by_length.order[k]].name)) return &fields[by_length.order[k]];
  return nullptr;
}

}  // namespace

FieldFacts field_facts(std::string_view name) noexcept {
  const Field* f = find(name);
  return f != nullptr ? FieldFacts{f->kind, f->known} : FieldFacts{};
}

FieldKind field_kind(std::string_view name) noexcept { return field_facts(name).kind; }

// Wider than the table: a name with one of these prefixes counts as known, though field_facts may
// still give it only the defaults.
bool is_known_field(std::string_view name) noexcept {
  return find(name) != nullptr || starts_with_name(name, "X-") ||
         starts_with_name(name, "Content-") || starts_with_name(name, "List-");
}

// The name ends at the first blank, control byte, colon or byte from 0x7f up. In "Subject : hi" it
// ends at 7; with blanks_before_colon the colon is then found at 8 and "Subject" is returned,
// without it the blank at 7 makes the result empty.
std::string_view field_name(std::string_view line, bool blanks_before_colon) noexcept {
  std::size_t end = 0;
  while (end < line.size() && static_cast<unsigned char>(line[end]) > 0x20 &&
         static_cast<unsigned char>(line[end]) < 0x7f && line[end] != ':')
    ++end;
  std::size_t colon = end;
  if (blanks_before_colon)
    while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t')) ++colon;
  // The size is tested before line[colon] is read, as a line may end without a colon. A line that
  // begins with ':' has no name.
  if (end == 0 || colon == line.size() || line[colon] != ':') return {};
  return line.substr(0, end);
}

}  // namespace ksmend
