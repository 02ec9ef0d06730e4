#ifndef KSMEND_COMMON_EVENTS_H
#define KSMEND_COMMON_EVENTS_H

#include <cstddef>
#include <cstdint>
#include <string>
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

// What a filter tells as it goes, for those who count or report: a view of
// the run, never a second judgement of it.
class FilterEvents {
 public:
  virtual ~FilterEvents() = default;
  virtual void warning(const Warning& w) = 0;
};

// Events kept in order, to be told again later: what a chunk filtered on
// another thread tells, handed on when its output is written, its message
// numbers then counted from the messages before it.
class KeptEvents final : public FilterEvents {
 public:
  void warning(const Warning& w) override { warnings_.push_back(w); }
  // Tells every event kept to `to`, the message numbers `messages_before`
  // further on, and keeps none.
  void replay(FilterEvents& to, std::uint64_t messages_before) {
    for (Warning& w : warnings_) {
      if (w.message > 0) w.message += messages_before;
      to.warning(w);
    }
    warnings_.clear();
  }

 private:
  std::vector<Warning> warnings_;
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
