#ifndef KSMEND_FILTER_FILTER_H
#define KSMEND_FILTER_FILTER_H

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "charset/utf8_output.h"
#include "common/byte_sink.h"
#include "common/line_source.h"
#include "common/line_type.h"
#include "nomsb/model.h"
#include "nomsb/reader.h"

namespace ksmend {

// What the command line asks of the filter.
struct FilterOptions {
  // Every line that is neither blank nor a header line with encoded words
  // goes to this decoder; nullopt lets the classifier decide.
  std::optional<LineType> forced = std::nullopt;
  // Restore lines that look like stripped KSC-5601 (-a).
  bool auto_nomsb = false;
  // Write UTF-8 through this stage; nullptr writes what the decoders make.
  Utf8Output* utf8 = nullptr;
  // Detect (-a) and restore (-a, -7) stripped text with this model instead
  // of the byte-pair rules; nullptr keeps the rules.
  const NomsbModel* nomsb_model = nullptr;
};

// What a run did, line by line.
struct FilterStats {
  std::uint64_t lines_read = 0;   // every line, continuation lines included
  std::uint64_t bytes_read = 0;
  std::uint64_t blank_lines = 0;  // written unchanged, never classified
  std::uint64_t joined_lines = 0;  // pulled into a line by soft line breaks
  // Lines by their final type, indexed by LineType.
  std::array<std::uint64_t, 7> lines_by_type{};
};

// Counts every line it hands out, continuation lines too, for --stats.
class CountingLines final : public LineSource {
 public:
  CountingLines(LineSource& lines, FilterStats& stats) : lines_(lines), stats_(stats) {}
  bool next_line(std::string_view& line) override {
    if (!lines_.next_line(line)) return false;
    ++stats_.lines_read;
    stats_.bytes_read += line.size();
    return true;
  }

 private:
  LineSource& lines_;
  FilterStats& stats_;
};

// True when every byte is a space, TAB, carriage return or line feed; an
// empty text is blank.
[[nodiscard]] bool is_blank_line(std::string_view text) noexcept;

// Copies the text unchanged.
void write_line(std::string_view text, ByteSink& out);

// Hands the text to the decoder of its type. A Quoted-Printable line may
// pull continuation lines from `more`.
void dispatch_line(LineType type, std::string_view text, LineSource& more, ByteSink& out);

// Settles the final type of each line from the classifier, the forced type,
// -a and the line before, and writes the line through its decoder.
class LineFilter {
 public:
  explicit LineFilter(const FilterOptions& options);

  void filter_line(std::string_view text, LineSource& more, ByteSink& out);
  // Writes what a stage still holds, at the end of the input.
  void finish(ByteSink& out) const;

  // Final type of the last line that was not blank.
  [[nodiscard]] LineType previous_type() const { return previous_type_; }
  // Blank lines and lines by final type so far.
  [[nodiscard]] const FilterStats& stats() const { return stats_; }

 private:
  LineType settle_type(std::string_view text);
  bool looks_stripped(std::string_view text);
  void decode(LineType type, std::string_view text, LineSource& more, ByteSink& out);
  void write_utf8(LineType type, std::string_view text, LineSource& more, ByteSink& out);

  FilterOptions options_;
  std::optional<NomsbReader> nomsb_reader_;  // with a model
  bool nomsb_read_ = false;  // the reader holds the current line
  ByteSink decoded_;  // one line's decoded bytes, before conversion
  LineType previous_type_ = LINE_PLAIN;
  FilterStats stats_;
};

// Runs the filter over every line of `lines`, until they end or the sink's
// drain fails, and returns what it did.
FilterStats filter_lines(LineSource& lines, const FilterOptions& options, ByteSink& out);

}  // namespace ksmend

#endif
