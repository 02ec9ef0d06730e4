/*
 * Merges the counts of one run, or one piece of a run, into another by plain addition, with
 * charset labels matched by name in a list of bounded length.
 */
#include "common/stats.h"

namespace ksmend {

PartCounts& PartCounts::operator+=(const PartCounts& other) {
  text += other.text;
  quoted_printable += other.quoted_printable;
  base64 += other.base64;
  shifted += other.shifted;
  restored += other.restored;
  converted += other.converted;
  as_they_are += other.as_they_are;
  copied += other.copied;
  attachments += other.attachments;
  forced += other.forced;
  // Going through charset() instead of appending keeps one entry per label and holds the merged
  // list to its bound.
  for (const auto& [label, count] : other.charsets) charset(label, count);
  return *this;
}

void PartCounts::charset(const std::string& label, std::uint64_t parts) {
  constexpr std::size_t most = 32;
  // With 31 entries, a new label fails 31 + 1 < 32, so place 32 is named "(other labels)"; from
  // then on the list is full and unknown labels add to that entry.
  const bool full = charsets.size() == most;
  for (auto& [known, count] : charsets) {
    if (known == label || (full && known == "(other labels)")) {
      count += parts;
      return;
    }
  }
  // The last place holds the rest.
  charsets.emplace_back(charsets.size() + 1 < most ? label : std::string("(other labels)"), parts);
}

FilterStats& FilterStats::operator+=(const FilterStats& other) {
  lines_read += other.lines_read;
  bytes_read += other.bytes_read;
  blank_lines += other.blank_lines;
  joined_lines += other.joined_lines;
  for (std::size_t t = 0; t < lines_by_type.size(); ++t) lines_by_type[t] += other.lines_by_type[t];
  mime_declarations += other.mime_declarations;
  messages += other.messages;
  header_blocks += other.header_blocks;
  cut_multiparts += other.cut_multiparts;
  too_deep_multiparts += other.too_deep_multiparts;
  lost_held_bytes += other.lost_held_bytes;
  out_of_memory += other.out_of_memory;
  parts += other.parts;
  return *this;
}

}  // namespace ksmend
