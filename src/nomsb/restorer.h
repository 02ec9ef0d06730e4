#ifndef KSMEND_NOMSB_RESTORER_H
#define KSMEND_NOMSB_RESTORER_H

#include <memory>
#include <string_view>

#include "common/byte_sink.h"
#include "nomsb/model.h"
#include "nomsb/reader.h"

namespace ksmend {

// Finds and restores text whose 8th bits a 7-bit mail path stripped. Two
// kinds: the byte-pair rules, and the language model. The driver picks one
// for the run; every reader of stripped text asks it.
class StrippedText {
 public:
  virtual ~StrippedText() = default;

  // Whether the line (or a span of one) reads as stripped KSC-5601.
  [[nodiscard]] virtual bool looks_stripped(std::string_view text) = 0;

  // Writes the text with the 8th bit set where it reads as stripped
  // characters; as many bytes as it has. A text just judged by
  // looks_stripped is not read again.
  virtual void restore(std::string_view text, ByteSink& out) = 0;

  // Whether restoring a whole stretch of text known to be stripped can be
  // left to restore() line by line: the model leaves what reads as ASCII
  // alone, whereas the rules restore every pair they meet, so they restore
  // only lines they judge stripped.
  [[nodiscard]] virtual bool reads_every_line() const = 0;

  // Whether a line that looks like a header line but holds no whole
  // encoded word may still be stripped text ("=?" and '?' are the
  // stripped forms of common syllables): only the model reads such lines.
  [[nodiscard]] virtual bool reads_lone_word_openers() const = 0;
};

// The byte-pair rules: looks_like_nomsb and restore_nomsb_line. Keeps no
// state, so one instance serves every caller.
StrippedText& stripped_text_rules();

// The model: a reader of its own per instance.
class StrippedTextModel final : public StrippedText {
 public:
  explicit StrippedTextModel(const NomsbModel& model) : reader_(model) {}
  bool looks_stripped(std::string_view text) override;
  void restore(std::string_view text, ByteSink& out) override;
  [[nodiscard]] bool reads_every_line() const override { return true; }
  [[nodiscard]] bool reads_lone_word_openers() const override { return true; }

 private:
  NomsbReader reader_;
  std::string_view read_;  // the text the reader holds
};

}  // namespace ksmend

#endif
