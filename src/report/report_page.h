#ifndef KSMEND_REPORT_REPORT_PAGE_H
#define KSMEND_REPORT_REPORT_PAGE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "charset/cp949.h"
#include "charset/iconv_handle.h"
#include "common/byte_sink.h"
#include "common/events.h"
#include "common/held_bytes.h"
#include "common/stats.h"

namespace ksmend {

// The --report page: what a run did, message by message, and where its
// readers were unsure. A view of the run's events and statistics, never a
// judgement of its own. Each message's row is made as its event comes and
// set aside (in memory up to a bound, then in the run's temporary file);
// the page is assembled at the end from the rows and counts, so that
// memory does not follow the number of messages. Every flagged message is
// listed; the others up to `listed_unflagged`, the rest counted by folder.
// Inputs may be told of on several threads at once.
class ReportPage {
 public:
  struct Settings {
    bool utf8 = false;  // the output charset is UTF-8 (else KSC-5601)
    const MakeSpill* make_spill = nullptr;
    std::size_t listed_unflagged = 20000;
    std::string title = {};  // what was converted, as the page's heading names it
  };
  explicit ReportPage(Settings settings);
  ReportPage(const ReportPage&) = delete;
  ReportPage& operator=(const ReportPage&) = delete;
  ~ReportPage();

  // The listener of one input: a file by its name (relative to the source
  // tree under --recursive), or standard input. It counts the messages it
  // is told of.
  class Input final : public FilterEvents {
   public:
    Input(ReportPage& page, std::string name) : page_(page), name_(std::move(name)) {}
    void warning(const Warning& /*w*/) override {}  // told with its message
    [[nodiscard]] bool wants_messages() const override { return true; }
    void message(const MessageEvent& m) override {
      ++messages_;
      page_.add_message(*this, m);
    }
    [[nodiscard]] std::uint64_t messages() const { return messages_; }

   private:
    friend class ReportPage;
    ReportPage& page_;
    std::string name_;
    std::uint64_t messages_ = 0;
    // The page's: the name as shown, and the folder counted under (its
    // node stays where it is).
    std::string shown_;
    void* folder_ = nullptr;
  };
  [[nodiscard]] std::unique_ptr<Input> input(std::string name);
  // How an input ended: `outcome` in words ("converted", "copied",
  // "skipped", "failed", ...), whether its output was put in place, the
  // messages read of it, and why where it failed.
  void input_done(std::string_view name, std::string_view outcome, bool written, std::uint64_t messages,
                  std::string_view why);

  // Writes the page of everything told: `totals` and `warnings` are the
  // run's own counts, as --stats shows them. Returns 0, or the errno of
  // rows set aside that could not be read back.
  int write_page(const FilterStats& totals, std::uint64_t warnings, std::uint64_t bytes_written, ByteSink& out);

  // The parts of the page, for tests and for the page itself.
  static constexpr int first_year = 1970;
  static constexpr int last_year = 2069;
  // The year of a message's date (RFC 5322, RFC 822's two-digit years,
  // ctime(3) as a From_ line has it), or 0.
  [[nodiscard]] static int year_of(std::string_view date);
  // A text as the page shows it, escaped for HTML: UTF-8 as it is, other
  // bytes read as CP949, what fits neither and every control byte as
  // "\xNN".
  void append_shown(std::string& out, std::string_view bytes);

 private:
  // What each message's bar and counts are made of.
  enum Done { restored, decoded, converted, unchanged, kinds_done };
  struct Folder {
    std::uint64_t messages = 0, changed = 0, restored = 0, unsure = 0, warned = 0, unlisted = 0;
    std::uint64_t files = 0, files_written = 0, files_failed = 0;
  };

  void add_message(Input& input, const MessageEvent& m);
  Folder& folder_of(std::string_view input, bool mail);
  void append_row(std::string_view shown_input, const MessageEvent& m, Done done, bool unsure, bool warned);
  void write_glance(const FilterStats& totals, std::uint64_t warnings, std::uint64_t bytes_written, ByteSink& out);
  void write_chart(ByteSink& out) const;
  void write_folders(ByteSink& out);

  const Settings settings_;
  std::mutex mutex_;
  HeldBytes rows_;
  ByteSink row_sink_;
  std::string row_;
  std::optional<Cp949Table> cp949_;
  CachedIconv to_utf8_{"UTF-8"};
  ByteSink converted_;
  // Counts of the messages told.
  std::uint64_t messages_ = 0, listed_ = 0, listed_unflagged_ = 0, unsure_ = 0, warned_ = 0;
  std::array<std::uint64_t, kinds_done> done_{};
  std::uint64_t inputs_ = 0, inputs_written_ = 0, inputs_failed_ = 0, messages_written_ = 0;
  std::array<std::array<std::uint64_t, kinds_done>, last_year - first_year + 2> by_year_{};  // the last: no date
  // Folders by name, at most `most_folders`; the rest as one.
  static constexpr std::size_t most_folders = 1000;
  std::map<std::string, Folder, std::less<>> folders_;
  std::string failures_;  // the inputs that failed, as list items, the first ones
  std::uint64_t failures_listed_ = 0;
};

}  // namespace ksmend

#endif
