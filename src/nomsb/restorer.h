#ifndef KSMEND_NOMSB_RESTORER_H
#define KSMEND_NOMSB_RESTORER_H

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "classify/line_policy.h"
#include "common/byte_sink.h"
#include "nomsb/model.h"
#include "nomsb/names.h"
#include "nomsb/reader.h"

namespace ksmend {

// Finds and restores text whose 8th bits a 7-bit mail path stripped. Two
// kinds: the byte-pair rules, and the language model. The driver picks one
// for the run; the line policy asks it whether a line reads as stripped,
// and every writer of stripped text has it restored.
class NomsbText : public NomsbDetector {
 public:
  using NomsbDetector::NomsbDetector;
  // Writes the text with the 8th bit set where it reads as stripped
  // characters; as many bytes as it has. A text just judged by
  // looks_nomsb is not read again.
  virtual void restore(std::string_view text, ByteSink& out) = 0;
  // How sure the last restore() was of its reading (see UnsureLine);
  // nullopt where there is no measure: the rules, or a name known as one.
  [[nodiscard]] virtual std::optional<double> sureness() const { return std::nullopt; }
};

// The byte-pair rules: looks_like_nomsb and restore_nomsb_line. Keeps no
// state, so one instance serves every caller.
NomsbText& nomsb_text_rules();

// The model: a reader of its own per instance. A display name too short for
// the model to judge (alone, or in an address field's line) is taken for
// stripped text when it is a Korean name.
class NomsbTextModel final : public NomsbText {
 public:
  explicit NomsbTextModel(const NomsbModel& model)
      : NomsbText({.reads_every_line = true, .reads_lone_word_openers = true}), reader_(model) {}
  bool looks_nomsb(std::string_view text) override;
  bool looks_like_nomsb_name(std::string_view display_name) override;
  double share_read_as_characters(std::string_view text) override;
  void restore(std::string_view text, ByteSink& out) override;
  [[nodiscard]] std::optional<double> sureness() const override { return sureness_; }
  void keep_judgements(bool on) override { keeping_ = on; }

 private:
  // Whether `text` is the text judged last, its bytes unchanged.
  [[nodiscard]] bool was_judged(std::string_view text) const {
    return text.data() == read_.data() && text == judged_;
  }
  // The reading just judged (of read_), to `out`.
  void write_judged(ByteSink& out);

  // The last readings of short texts judged while keep_judgements is on,
  // by their bytes: asked again, they cost a look-up. A reading depends on
  // the text's bytes alone. Names are not kept: restored unjudged, a name
  // is read as any text.
  struct Reading {
    std::string text;
    std::string restored;  // where it looks stripped
    double sureness = 0;
    bool looks = false;
  };
  [[nodiscard]] const Reading* remembered(std::string_view text) const;
  void remember(std::string_view text, bool looks);
  // A text's length and first bytes in one word: most texts asked about
  // were never kept, and the look-up passes them by these alone.
  static std::uint64_t fingerprint(std::string_view text);
  // How many kept readings have fingerprints of each bucket: most texts
  // asked about find theirs empty, and pass by without a look at any.
  static std::size_t bucket(std::uint64_t fingerprint) {
    return static_cast<std::size_t>((fingerprint * 0x9e3779b97f4a7c15U) >> 56);
  }
  static constexpr std::size_t kept_readings = 48;
  static constexpr std::size_t longest_kept = 4096;
  std::array<Reading, kept_readings> readings_;
  std::array<std::uint64_t, kept_readings> fingerprints_{};
  std::array<std::uint8_t, 256> in_bucket_{};
  std::size_t next_reading_ = 0;
  std::size_t readings_kept_ = 0;
  bool keeping_ = false;

  NomsbReader reader_;
  std::string_view read_;  // the text the reader holds
  std::string judged_;     // its bytes when judged: a buffer used again may hold others
  std::optional<TextSpan> name_;  // in read_, when it was judged a name
  std::optional<double> sureness_;  // of the last text restored
  ByteSink reading_;  // a line's reading, to measure or to keep
};

}  // namespace ksmend

#endif
