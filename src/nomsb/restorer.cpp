#include "nomsb/restorer.h"

#include "classify/classify.h"
#include "decode/decode.h"

namespace ksmend {

namespace {

class Rules final : public StrippedText {
 public:
  bool looks_stripped(std::string_view text) override { return looks_like_nomsb(text); }
  void restore(std::string_view text, ByteSink& out) override { restore_nomsb_line(text, out); }
  [[nodiscard]] bool reads_every_line() const override { return false; }
  [[nodiscard]] bool reads_lone_word_openers() const override { return false; }
  [[nodiscard]] bool is_byte_pair_rules() const override { return true; }
};

}  // namespace

StrippedText& stripped_text_rules() {
  static Rules rules;
  return rules;
}

bool StrippedTextModel::looks_stripped(std::string_view text) {
  read_ = {};
  if (!reader_.might_be_stripped(text)) return false;
  reader_.read(text);
  read_ = text;
  return reader_.looks_stripped();
}

void StrippedTextModel::restore(std::string_view text, ByteSink& out) {
  // The same bytes at the same place: the reading is still good.
  if (text.data() != read_.data() || text.size() != read_.size()) reader_.read(text);
  read_ = {};
  reader_.write_restored(out);
}

}  // namespace ksmend
