#ifndef KSMEND_MIME_STRUCTURE_READER_H
#define KSMEND_MIME_STRUCTURE_READER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/line_source.h"
#include "common/mbox.h"
#include "mime/header_block.h"
#include "mime/lookahead.h"

namespace ksmend {

// What a header block opens.
enum class HeaderRole {
  leaf,       // a part with a body: text, attachment, anything not nested
  multipart,  // a preamble, parts between boundaries, an epilogue
  message,    // message/rfc822: another message's header block follows
  cut,        // no blank line ended it (a line that is no field, a
              // boundary, the end of the input, a block too long): it is
              // copied as it is, and so is the body that follows
};

// What the structure reader finds, in the order of the input.
class StructureEvents {
 public:
  virtual ~StructureEvents() = default;
  // An mbox "From " line: a message begins.
  virtual void message_start(std::string_view from_line) = 0;
  // A header block and, unless it was cut short, its blank line. The
  // block stays as it is until the end of its body is reported.
  virtual void header(const HeaderBlock& block, HeaderRole role) = 0;
  // A line of a part's body.
  virtual void body_line(std::string_view line) = 0;
  // Whole lines of a part's body, as many as came at once; by default
  // reported line by line.
  virtual void body_lines(std::string_view lines);
  // Whether the body's lines are taken one by one all the same: then each
  // is reported by body_line() as it is found, not found again.
  [[nodiscard]] virtual bool takes_body_line_by_line() const { return false; }
  // A line of a body, a preamble or an epilogue too long to say where
  // the text stands (longer than a header block, a boundary or a "From "
  // line can be), a piece at a time (`last` on its last), rather than
  // gathered whole.
  virtual void body_piece(std::string_view piece, bool last) = 0;
  // The body ends: at a boundary (whose line end was the body's last), or
  // at the end of its message.
  virtual void body_end(bool at_boundary) = 0;
  // A boundary line, or a line of a preamble or an epilogue.
  virtual void structure_line(std::string_view line) = 0;
  // The message ended with `count` multiparts still open: cut short
  // before their closing boundaries.
  virtual void multiparts_cut(std::uint64_t /*count*/) {}
  // A multipart nested deeper than mail nests, read as one part and
  // copied as it is.
  virtual void nested_too_deep() {}
};

// Reads an mbox folder as mail: messages begin at a "From " line at the
// start of the input or after an empty line; each message and each part is
// a header block and a body; multipart bodies are followed through their
// boundaries (nested, a boundary that never closes ends at the next
// message), message/rfc822 parts through their own header. It decides
// nothing about content.
class StructureReader {
  // Finds a text by a view of it, without a copy.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };

 public:
  explicit StructureReader(LineSource& input) : lines_(input) {}

  // Reads one line and reports it; false at the end of the input, having
  // reported the end of what was open.
  bool step(StructureEvents& events);

  // The next lines of the body being read, at most `max_lines` of them and
  // a little over `max_bytes`, without reading past the body's end. They
  // are reported again, in order, as the reader goes on. Valid until the
  // next step().
  // Multiparts whose message ended before their closing boundary.
  [[nodiscard]] std::uint64_t cut_multiparts() const { return cut_multiparts_; }
  // Multiparts nested deeper than `deepest_nesting`, copied as they are.
  [[nodiscard]] std::uint64_t too_deep() const { return too_deep_; }
  static constexpr std::size_t deepest_nesting = 100;
  // Lines and bytes read from the input so far.
  [[nodiscard]] std::uint64_t lines_read() const { return lines_.lines_read(); }
  [[nodiscard]] std::uint64_t bytes_read() const { return lines_.bytes_read(); }

  // `whole`, where given, says whether they are all the body has. The
  // lines stay valid until the next call of step() or peek_body().
  std::span<const std::string_view> peek_body(std::size_t max_non_blank, std::size_t max_lines,
                                              std::size_t max_bytes, bool* whole = nullptr);

 private:
  enum class State { start, header, body, preamble, epilogue };

  // The open multipart level that this line is a boundary of, and whether
  // it closes it.
  struct Boundary {
    std::size_t level;
    bool close;
  };
  [[nodiscard]] std::optional<Boundary> boundary_of(std::string_view line) const;
  void open_boundary(std::string_view text);
  // Closes the levels from `levels` inward.
  void close_boundaries(std::size_t levels);
  // Asked of every body line, most of which begin neither "--" nor
  // "From ": those are let by without a call.
  [[nodiscard]] bool ends_body(std::string_view line, bool after_empty) const {
    if (line.starts_with("--")) return !boundaries_.empty() && boundary_of(line).has_value();
    return after_empty && line.starts_with("From ") && starts_message(line);
  }
  // is_message_start, its last answer kept.
  [[nodiscard]] bool starts_message(std::string_view line) const;
  void start_header(bool message);
  void header_line(std::string_view line, StructureEvents& events);
  void end_header(std::string_view blank_line, StructureEvents& events);
  void close_open(StructureEvents& events, bool at_boundary);
  // A line longer than the input holds at once, from its first piece.
  void long_line(std::string_view first, StructureEvents& events);
  // Reports one whole line.
  void line(std::string_view line, StructureEvents& events);
  // Reports at once the whole lines in hand that go on the body being
  // read; false where the next line may end it, or is not whole yet.
  bool body_lines(StructureEvents& events);

  Lookahead lines_;
  State state_ = State::start;
  bool after_empty_ = true;  // the start of the input counts as after an empty line
  HeaderBlock header_;
  // The open multiparts, outermost first, each with the level of the same
  // text further out that it hides; the innermost level of each text.
  static constexpr std::size_t no_level = static_cast<std::size_t>(-1);
  struct OpenBoundary {
    std::string text;
    std::size_t shadowed = no_level;
  };
  std::vector<OpenBoundary> boundaries_;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> innermost_;
  std::size_t longest_boundary_ = 0;
  std::uint64_t cut_multiparts_ = 0;
  std::uint64_t too_deep_ = 0;
  std::string gathered_;  // a long line that must be read whole
  std::vector<std::string_view> peeked_;  // what peek_body() gave last
  mutable std::string last_separator_;
  mutable bool last_answer_ = false;
};

}  // namespace ksmend

#endif
