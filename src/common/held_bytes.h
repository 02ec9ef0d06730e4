#ifndef KSMEND_COMMON_HELD_BYTES_H
#define KSMEND_COMMON_HELD_BYTES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "common/byte_buffer.h"
#include "common/byte_sink.h"

namespace ksmend {

// What a message's Content-Length and Lines fields count of a text: its
// bytes, its lines, and whether it ends in an empty line (the one that
// ends an mbox message, which they leave out).
class TextTally {
 public:
  void add(std::string_view bytes);
  [[nodiscard]] std::uint64_t bytes() const { return bytes_; }
  // Lines, a last one without its line end among them.
  [[nodiscard]] std::uint64_t lines() const;
  // The size of the empty line it ends in ("\n" or "\r\n"), or 0.
  [[nodiscard]] std::size_t empty_line_size() const;

 private:
  std::uint64_t bytes_ = 0;
  std::uint64_t line_ends_ = 0;
  char last_[3] = {0, 0, 0};  // the last three bytes, the last at [2]
};

// Somewhere to set aside bytes that memory should not hold: the run's is a
// temporary file.
class SpillStore {
 public:
  virtual ~SpillStore() = default;
  // Appends all of the bytes, or none of them (false).
  virtual bool append(std::string_view bytes) = 0;
  // Hands every byte appended, in order, to `out`, and empties itself.
  // Returns 0, or the errno of the read that failed.
  virtual int replay(ByteSink& out) = 0;
};

using MakeSpill = std::function<std::unique_ptr<SpillStore>()>;

// Output held back until what follows it decides what goes before it (the
// size of a message's body, which its header says): in memory up to a
// bound, past it in a SpillStore made when first needed, so that memory
// does not follow the size of a message. Where no store can be had or
// written, the bytes stay in memory: none is lost.
class HeldBytes final : public ByteDrain {
 public:
  HeldBytes(std::size_t in_memory, const MakeSpill* make_spill)
      : in_memory_(in_memory), make_spill_(make_spill) {}

  bool drain(std::string_view bytes) override;
  [[nodiscard]] const TextTally& tally() const { return tally_; }

  // Writes every byte held to `out`, in order, and holds none after.
  // Returns 0, or the errno of a spilled byte that could not be read back.
  int replay(ByteSink& out);

 private:
  std::size_t in_memory_;
  const MakeSpill* make_spill_;
  std::unique_ptr<SpillStore> spill_;
  bool spilling_ = false;  // the store holds the bytes after memory's
  ByteBuffer memory_;
  ByteBuffer after_;  // bytes a failing store could not keep, after its own
  TextTally tally_;
};

}  // namespace ksmend

#endif
