#ifndef KSMEND_COMMON_EVENTS_H
#define KSMEND_COMMON_EVENTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ksmend {

// What was wrong with the input, where the filter met it.
struct Warning {
  enum class Kind {
    cut_multipart,  // a multipart whose message ended before its closing boundary
    too_deep,       // multiparts nested deeper than mail nests, copied as they are
  };
  Kind kind = Kind::cut_multipart;
  std::uint64_t message = 0;  // its message's number in the input, from 1 (0: none)
  std::string subject;        // that message's Subject as written, in the output charset
};

// A line restored from stripped text that its reader was not sure of: as
// it came, as written (KSC-5601 bytes), and how sure the reader was: the
// gain of its reading over the line as it came, in the margins the model
// asks of a line alone to call it stripped (below 1, it would not have).
// A line the byte-pair rules read as stripped and the model left as it
// came is one too, written as it came.
struct UnsureLine {
  std::string came;
  std::string written;
  double sureness = 0;
};

// What was done with one message, told as it ends: for views of the run
// (--report), never a second judgement of it.
struct MessageEvent {
  std::uint64_t message = 0;  // its number in its input, from 1
  // What its header says, cut to a few hundred bytes: the date as it came
  // (its Date field, or the From_ line's date), the sender and the Subject
  // as written (in the output charset), and the Subject as it came.
  std::string date;
  std::string from;
  std::string subject;
  std::string subject_came;
  // What was done: parts decoded by kind, restored, converted to the
  // output charset, copied byte for byte (attachments among them), text
  // parts whose bytes fit no charset; lines restored and header lines
  // decoded; warnings about it.
  std::uint32_t quoted_printable = 0;
  std::uint32_t base64 = 0;
  std::uint32_t shifted = 0;
  std::uint32_t restored_parts = 0;
  std::uint32_t converted = 0;
  std::uint32_t copied = 0;
  std::uint32_t attachments = 0;
  std::uint32_t unreadable = 0;
  std::uint64_t restored_lines = 0;
  std::uint64_t header_words = 0;
  std::uint32_t warnings = 0;
  // Restored lines its reader was not sure of, and the least sure of them.
  std::uint32_t unsure_lines = 0;
  std::vector<UnsureLine> least_sure;
  static constexpr std::size_t least_sure_kept = 3;

  [[nodiscard]] bool changed() const {
    return quoted_printable + base64 + shifted + restored_parts + converted > 0 || restored_lines > 0 ||
           header_words > 0;
  }
  // Counts an unsure line and keeps it among the least sure.
  void note_unsure(std::string_view came, std::string_view written, double sureness);
  // Empty again for the next message, its strings keeping their room.
  void reset();
};

// What a filter tells as it goes, for those who count or report: a view of
// the run, never a second judgement of it.
class FilterEvents {
 public:
  virtual ~FilterEvents() = default;
  virtual void warning(const Warning& w) = 0;
  // Whether it hears of each message: only then are they told.
  [[nodiscard]] virtual bool wants_messages() const { return false; }
  virtual void message(const MessageEvent& /*m*/) {}
};

// Events kept in order, to be told again later: what a chunk filtered on
// another thread tells, handed on when its output is written, its message
// numbers then counted from the messages before it.
class KeptEvents final : public FilterEvents {
 public:
  explicit KeptEvents(bool wants_messages = false) : wants_messages_(wants_messages) {}
  void warning(const Warning& w) override { warnings_.push_back(w); }
  [[nodiscard]] bool wants_messages() const override { return wants_messages_; }
  void message(const MessageEvent& m) override { messages_.push_back(m); }
  // Tells every event kept to `to`, the message numbers `messages_before`
  // further on, and keeps none.
  void replay(FilterEvents& to, std::uint64_t messages_before) {
    for (Warning& w : warnings_) {
      if (w.message > 0) w.message += messages_before;
      to.warning(w);
    }
    for (MessageEvent& m : messages_) {
      m.message += messages_before;
      to.message(m);
    }
    warnings_.clear();
    messages_.clear();
  }

 private:
  bool wants_messages_;
  std::vector<Warning> warnings_;
  std::vector<MessageEvent> messages_;
};

// Events told to two listeners, in order.
class BothEvents final : public FilterEvents {
 public:
  BothEvents(FilterEvents& first, FilterEvents* second) : first_(first), second_(second) {}
  void warning(const Warning& w) override {
    first_.warning(w);
    if (second_ != nullptr) second_->warning(w);
  }
  [[nodiscard]] bool wants_messages() const override {
    return first_.wants_messages() || (second_ != nullptr && second_->wants_messages());
  }
  void message(const MessageEvent& m) override {
    if (first_.wants_messages()) first_.message(m);
    if (second_ != nullptr && second_->wants_messages()) second_->message(m);
  }

 private:
  FilterEvents& first_;
  FilterEvents* second_;
};

// The warnings about one input, each with the place it was met: the first
// hundred kept, the rest counted.
class PlacedWarnings final : public FilterEvents {
 public:
  static constexpr std::size_t kept_at_most = 100;
  void warning(const Warning& w) override {
    if (kept_.size() < kept_at_most) kept_.push_back(w);
    ++count_;
  }
  [[nodiscard]] const std::vector<Warning>& kept() const { return kept_; }
  [[nodiscard]] std::vector<Warning> take_kept() { return std::move(kept_); }
  [[nodiscard]] std::uint64_t count() const { return count_; }

 private:
  std::vector<Warning> kept_;
  std::uint64_t count_ = 0;
};

}  // namespace ksmend

#endif
