#ifndef KSMEND_RUN_CHUNKS_H
#define KSMEND_RUN_CHUNKS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace ksmend {

// How a folder is cut for threads: chunks of at least `chunk_size` bytes
// at message boundaries, and a stretch with no boundary in `largest` bytes
// filtered as it is read. A file is worth cutting when its first `largest`
// bytes hold a boundary.
struct ChunkLimits {
  std::size_t chunk_size = std::size_t{256} << 10;
  std::size_t largest = std::size_t{1} << 20;
};

// Bytes of the input, in whatever pieces come.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes; 0 at the end of the input or after a failure.
  virtual std::size_t read(char* into, std::size_t n) = 0;
};

// Bytes of a text in memory.
class MemoryBytes final : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view text) : rest_(text) {}
  std::size_t read(char* into, std::size_t n) override;

 private:
  std::string_view rest_;
};

// Cuts the input into chunks at message boundaries: a line that starts
// with "From " after an empty line ("\n" or "\r\n"), but the first line of
// the input. No decoder carries anything across one: a Quoted-Printable
// soft break takes the empty line, a Base64 block cannot continue into a
// "From " line, the UTF-8 stage's unfinished line ends at the empty line,
// and every MIME structure ends with its message. So the chunks can be
// filtered apart, each from a fresh start, with the output of the whole.
//
// The input is read in large blocks and searched for boundaries, never
// split into lines here. A chunk is at least `chunk_size` bytes (but the
// last) and ends right before a boundary. Where no boundary comes within
// `largest` bytes, the stretch is handed out as whole lines instead, so
// that memory never follows the size of a message.
class ChunkReader {
 public:
  ChunkReader(ByteSource& input, ChunkLimits limits);

  enum class Kind {
    chunk,    // `chunk` holds whole lines up to a boundary or the end
    outsize,  // `chunk` holds the whole lines of an outsize stretch so far:
              // the rest comes from stream_line(), until it returns false
    end,      // nothing is left
  };
  Kind next(std::string& chunk);

  // The lines of an outsize stretch after what next() handed out, up to
  // the next boundary (which begins the next chunk) or the end.
  bool stream_line(std::string_view& line);

 private:
  // Reads one more block; false at the end of the input.
  bool fill();
  // Whether a line starts at `at` that is a message boundary.
  [[nodiscard]] bool is_boundary(std::size_t at) const;
  // The first boundary at or after `from`, or npos.
  [[nodiscard]] std::size_t find_boundary(std::size_t from) const;
  // The byte `back` places before `at`, or 0 before the buffer.
  [[nodiscard]] char before(std::size_t at, std::size_t back) const;
  void drop_handed_out();
  // The last '\n' at or after the position, or npos.
  std::size_t last_newline();

  ByteSource& input_;
  std::size_t chunk_size_;
  std::size_t largest_;
  std::string buffer_;
  std::size_t position_ = 0;  // the first byte not handed out
  std::size_t searched_ = 0;  // no boundary in [position_ + chunk_size_, searched_)
  std::size_t newline_scanned_ = 0;  // last_newline_ is the last '\n' before this
  std::size_t last_newline_ = std::string::npos;
  bool at_input_start_ = true;  // buffer_[0] is the first byte of the input
  bool ended_ = false;
  bool streaming_ = false;
  std::size_t next_block_;  // how much the next read asks for
};

}  // namespace ksmend

#endif
