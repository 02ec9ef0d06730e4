/*
 * Tells whether a text has lost its 8th bits and writes it back with them set, by shared rules or
 * by a model's reader. With the model, a judgement leaves its work behind, either a name's span or
 * the reader's last reading, and a restore of the same text right after it writes that out without
 * a second pass. Short texts are also kept in a ring while keeping is on, so a repeated line is
 * answered from there.
 */
#include "nomsb/restorer.h"

#include <algorithm>
#include <cstring>

#include "classify/classify.h"
#include "common/char_class.h"
#include "decode/decode.h"
#include "nomsb/names.h"

namespace ksmend {

namespace {

class Rules final : public NomsbText {
 public:
  Rules() : NomsbText({.is_byte_pair_rules = true}) {}
  bool looks_nomsb(std::string_view text) override { return looks_like_nomsb(text); }
  void restore(std::string_view text, ByteSink& out) override { restore_nomsb_line(text, out); }
};

}  // namespace

NomsbText& nomsb_text_rules() {
  static Rules rules;
  return rules;
}

bool NomsbTextModel::looks_nomsb(std::string_view text) {
  // Dropped first: an answer from a kept reading or an early no leaves the reader on some earlier
  // line, which must not pass for this one.
  read_ = {};
  if (const Reading* r = remembered(text)) return r->looks;
  // A name is read as a name: the model may take a syllable of it for
  // ASCII.
  name_ = nomsb_name_in_address_line(text);
  if (name_) {
    read_ = text;
    judged_.assign(text);
    return true;
  }
  if (!reader_.might_be_nomsb(text)) {
    remember(text, false);
    return false;
  }
  reader_.read(text);
  read_ = text;
  judged_.assign(text);
  const bool looks = reader_.looks_nomsb();
  // Must follow the read above, since a yes is stored by writing out the reader's last reading.
  remember(text, looks);
  return looks;
}

// Bytes past the eighth do not count, only the length does: "ab" gives 0x6261 with 2 in bits 48
// and up, 0x0002000000006261.
std::uint64_t NomsbTextModel::fingerprint(std::string_view text) {
  std::uint64_t first = 0;
  if (text.size() >= 8)
    std::memcpy(&first, text.data(), 8);
  else
    for (std::size_t k = 0; k < text.size(); ++k) first |= std::uint64_t{static_cast<unsigned char>(text[k])} << (8 * k);
  return first ^ std::uint64_t{text.size()} << 48;  // two texts alike in both are compared whole
}

const NomsbTextModel::Reading* NomsbTextModel::remembered(std::string_view text) const {
  if (text.size() > longest_kept) return nullptr;
  const std::uint64_t key = fingerprint(text);
  // A count of zero proves that no kept reading has this key, which spares the scan.
  if (in_bucket_[bucket(key)] == 0) return nullptr;
  for (std::size_t k = 0; k < readings_kept_; ++k)
    if (fingerprints_[k] == key && readings_[k].text == text) return &readings_[k];
  return nullptr;
}

void NomsbTextModel::remember(std::string_view text, bool looks) {
  if (!keeping_ || text.size() > longest_kept) return;
  // Once the ring is full the oldest reading gives way; its fingerprint has to leave the counts
  // before it is overwritten.
  if (next_reading_ < readings_kept_) --in_bucket_[bucket(fingerprints_[next_reading_])];  // replaced
  readings_kept_ = std::max(readings_kept_, next_reading_ + 1);
  fingerprints_[next_reading_] = fingerprint(text);
  ++in_bucket_[bucket(fingerprints_[next_reading_])];
  Reading& r = readings_[next_reading_];
  next_reading_ = (next_reading_ + 1) % kept_readings;
  r.text.assign(text);
  r.looks = looks;
  r.restored.clear();
  if (looks) {
    reading_.clear();
    reader_.write_restored(reading_);
    r.restored.assign(reading_.view());
    r.sureness = reader_.gain_in_margins();
  }
}

void NomsbTextModel::write_judged(ByteSink& out) {
  if (name_) {
    // The name's bytes are all a syllable's, but its blank.
    const std::string_view text = read_;
    char* o = out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
      const bool in_name = k >= name_->begin && k < name_->end && text[k] != ' ';
      o[k] = in_name ? static_cast<char>(static_cast<unsigned char>(text[k]) | 0x80U) : text[k];
    }
    out.commit(o + text.size());
    sureness_ = std::nullopt;
    return;
  }
  reader_.write_restored(out);
  sureness_ = reader_.gain_in_margins();
}

bool NomsbTextModel::looks_like_nomsb_name(std::string_view display_name) {
  read_ = {};
  name_ = nomsb_korean_name(display_name);
  if (name_) {
    read_ = display_name;
    judged_.assign(display_name);
  }
  return name_.has_value();
}

// Restoring here uses up a standing judgement and sets the sureness anew.
double NomsbTextModel::share_read_as_characters(std::string_view text) {
  reading_.clear();
  restore(text, reading_);
  const std::string_view read = reading_.view();
  std::size_t characters = 0;
  for (std::size_t k = 0; k + 1 < read.size(); ++k) {
    if (static_cast<unsigned char>(read[k]) < 0x80) continue;
    const char first = static_cast<char>(read[k] & 0x7f);
    const char second = static_cast<char>(read[k + 1] & 0x7f);
    // Counted in bytes, two a character, to match the divisor: three such pairs in ten bytes with
    // two blanks give 6 / 8 = 0.75.
    if (!is_numeric_context(first) || !is_numeric_context(second)) characters += 2;
    ++k;
  }
  const auto blanks = static_cast<std::size_t>(std::ranges::count(text, ' ') + std::ranges::count(text, '\t') +
                                               std::ranges::count(text, '\n') + std::ranges::count(text, '\r'));
  const std::size_t bytes = text.size() - std::min(blanks, text.size());
  return bytes == 0 ? 0 : static_cast<double>(characters) / static_cast<double>(bytes);
}

void NomsbTextModel::restore(std::string_view text, ByteSink& out) {
  // The same bytes at the same place: the judgement is still good.
  if (!was_judged(text)) {
    // A kept no holds no restored text, so it goes on to a full reading, whose best result is
    // written whatever its gain.
    if (const Reading* r = remembered(text); r != nullptr && r->looks) {
      read_ = {};
      out.append(r->restored);
      sureness_ = r->sureness;
      return;
    }
    // A span left from an earlier name would make write_judged mark the wrong bytes of this text.
    name_.reset();
    reader_.read(text);
    read_ = text;
  }
  write_judged(out);
  read_ = {};
}

}  // namespace ksmend
