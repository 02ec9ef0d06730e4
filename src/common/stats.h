#ifndef KSMEND_COMMON_STATS_H
#define KSMEND_COMMON_STATS_H

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ksmend {

// What --mime did with the parts of the messages, as mail users count: a
// part may be decoded, then restored and converted too.
struct PartCounts {
  std::uint64_t text = 0;            // text parts written (changed or not)
  std::uint64_t quoted_printable = 0;  // decoded from Quoted-Printable
  std::uint64_t base64 = 0;          // decoded from Base64
  std::uint64_t shifted = 0;         // ISO-2022-KR, shifted to 8 bits
  std::uint64_t restored = 0;        // stripped Korean restored
  std::uint64_t converted = 0;       // into the output charset from another
  std::uint64_t as_they_are = 0;     // text with nothing to change
  std::uint64_t copied = 0;          // other parts, byte for byte
  std::uint64_t attachments = 0;     // among them, files that were sent
  std::uint64_t forced = 0;          // through a forced decoder, line by line
  // The charsets met, "label -> output" with the parts of each; past 32
  // labels the rest count as one.
  std::vector<std::pair<std::string, std::uint64_t>> charsets;

  PartCounts& operator+=(const PartCounts& other);
  // Counts a part of `label` written as `output`.
  void charset(const std::string& label, std::uint64_t parts = 1);
};

// What a run did, line by line.
struct FilterStats {
  std::uint64_t lines_read = 0;   // every line, continuation lines included
  std::uint64_t bytes_read = 0;
  std::uint64_t blank_lines = 0;  // written unchanged, never classified
  std::uint64_t joined_lines = 0;  // pulled into a line by soft line breaks
  // Lines by their final type, indexed by LineType.
  std::array<std::uint64_t, 7> lines_by_type{};
  // What tells whether the input was what the mode expects: lines that
  // declare MIME structure (MIME-Version, Content-Transfer-Encoding), seen
  // by the line filter; mail messages ("From " lines), whole header
  // blocks, and multiparts cut short (no closing boundary before the end
  // of their message), seen by the MIME reader.
  std::uint64_t mime_declarations = 0;
  std::uint64_t messages = 0;
  std::uint64_t header_blocks = 0;
  std::uint64_t cut_multiparts = 0;
  // Multiparts nested too deep to follow, copied as they are.
  std::uint64_t too_deep_multiparts = 0;
  // Messages held back whose bytes could not be read back from where they
  // were set aside: a failure of the output.
  std::uint64_t lost_held_bytes = 0;
  // Pieces of the input that could not be filtered for want of memory: a
  // failure of the run.
  std::uint64_t out_of_memory = 0;
  PartCounts parts;  // --mime

  FilterStats& operator+=(const FilterStats& other);
};

}  // namespace ksmend

#endif
