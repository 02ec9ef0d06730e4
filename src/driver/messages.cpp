/*
 * Builds the text a run tells about itself: the warning lines of one input and the two statistics
 * tables. Nothing is written here; each public function returns a string for the caller to print.
 * Input names, Subjects and charset labels pass through shown_name() on the way in, so control
 * bytes from a mail come out escaped. Both tables line up their numbers through the same row().
 */
#include "driver/messages.h"

#include "charset/iconv_handle.h"
#include "common/line_type.h"
#include "driver/report.h"
#include "mime/structure_reader.h"

namespace ksmend {

namespace {

std::string_view what(Warning::Kind kind) {
  switch (kind) {
    case Warning::Kind::cut_multipart:
      return "multipart cut short before its closing boundary";
    case Warning::Kind::too_deep:
      return "multiparts nested deeper than mail nests: copied as they are";
  }
  // Reached for a kind that no case names; its warning line then ends after the colon and blank.
  return "";
}

// A Subject as a terminal shows it: UTF-8, nothing that steers it.
std::string shown_subject(std::string_view written, bool utf8) {
  if (utf8) return shown_name(written);
  // Built at the first Subject that is not UTF-8 and kept for later ones, so calls from several
  // threads would share it.
  static CachedIconv to_utf8("UTF-8");
  ByteSink converted;
  // Where the conversion fails, what it produced is dropped and the original bytes are shown,
  // those that are no UTF-8 as octal escapes.
  if (!to_utf8.convert("CP949", written, converted)) return shown_name(written);
  return shown_name(converted.view());
}

// A row of a table: the label, and its number right-aligned at `width`.
void row(std::string& out, std::string_view label, std::uint64_t value, std::size_t width = 44) {
  const std::string number = std::to_string(value);
  out.append(label);
  const std::size_t used = label.size() + number.size();
  // At width 36, "lines read" (10) and 1234 (4) get 22 blanks between them. A row that fills the
  // width gets one blank, as the unsigned subtraction would wrap. Sizes are bytes, so a label with
  // multibyte characters shifts its number left on screen.
  out.append(used < width ? width - used : 1, ' ');
  out.append(number).push_back('\n');
}

}  // namespace

std::string warning_lines(std::string_view input, const std::vector<Warning>& kept,
                          std::uint64_t count, bool utf8) {
  std::string out;
  const std::string name = shown_name(input);
  for (const Warning& w : kept) {
    out.append(name);
    // Message 0 stands for no numbered message: the number and the Subject are both left out.
    if (w.message > 0) {
      out.append(": message ").append(std::to_string(w.message));
      if (!w.subject.empty()) out.append(" (\"").append(shown_subject(w.subject, utf8)).append("\")");
    }
    out.append(": ").append(what(w.kind)).push_back('\n');
  }
  // `kept` may hold fewer warnings than were counted: 10 kept of 25 ends with "and 15 warnings
  // more".
  if (count > kept.size())
    out.append(name).append(": and ").append(std::to_string(count - kept.size())).append(" warnings more\n");
  return out;
}

std::string format_stats(const FilterStats& stats, std::uint64_t bytes_written) {
  constexpr std::size_t width = 36;
  // Hides the namespace's row() so that the calls below get this table's narrower column; the
  // qualified name inside is needed to reach the hidden one.
  const auto row = [&](std::string& out, std::string_view label, std::uint64_t value) {
    ksmend::row(out, label, value, width);
  };
  const auto& by_type = stats.lines_by_type;
  std::string out = "ksmend statistics\n";
  row(out, "lines read", stats.lines_read);
  row(out, "  blank", stats.blank_lines);
  row(out, "  plain", by_type[LINE_PLAIN]);
  row(out, "  control", by_type[LINE_CONTROL]);
  row(out, "  quoted-printable", by_type[LINE_QP]);
  row(out, "  joined by soft line breaks", stats.joined_lines);
  row(out, "  base64", by_type[LINE_BASE64]);
  row(out, "  iso-2022-kr", by_type[LINE_ISO2022KR]);
  row(out, "  nomsb restored", by_type[LINE_NOMSB]);
  row(out, "  header words", by_type[LINE_HEADER_WORDS]);
  row(out, "bytes read", stats.bytes_read);
  row(out, "bytes written", bytes_written);
  return out;
}

std::string format_mail_stats(const FilterStats& stats, std::uint64_t warnings,
                              std::uint64_t bytes_written, const FileCounts* files) {
  const PartCounts& p = stats.parts;
  std::string out = "ksmend statistics\n";
  if (files != nullptr) {
    row(out, "files converted", files->converted);
    row(out, "  with warnings", files->with_warnings);
    row(out, "files copied as they are", files->copied);
    row(out, "files skipped", files->skipped);
    row(out, "files failed", files->failed);
  }
  row(out, "messages", stats.messages);
  row(out, "text parts", p.text);
  row(out, "  decoded from Quoted-Printable", p.quoted_printable);
  row(out, "  decoded from Base64", p.base64);
  row(out, "  shifted from ISO-2022-KR", p.shifted);
  row(out, "  restored from stripped Korean", p.restored);
  row(out, "  converted to the output charset", p.converted);
  row(out, "  with nothing to change", p.as_they_are);
  row(out, "parts copied byte for byte", p.copied);
  row(out, "  attachments among them", p.attachments);
  // This row and the charset list appear only when they have something to count.
  if (p.forced > 0) row(out, "parts through a forced decoder", p.forced);
  if (!p.charsets.empty()) {
    out.append("charsets (label -> written)\n");
    for (const auto& [label, count] : p.charsets) row(out, "  " + shown_name(label), count);
  }
  row(out, "warnings", warnings);
  row(out, "lines read", stats.lines_read);
  row(out, "  restored from stripped Korean", stats.lines_by_type[LINE_NOMSB]);
  row(out, "bytes read", stats.bytes_read);
  row(out, "bytes written", bytes_written);
  return out;
}

}  // namespace ksmend
