#include "driver/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "charset/cp949.h"
#include "driver/command_line.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "driver/signals.h"
#include "driver/messages.h"

#include "run/convert.h"
#include "run/fd_io.h"
#include "report/report_page.h"
#include "run/output_file.h"
#include "run/heap.h"
#include "run/spill.h"
#include "run/stages.h"
#include "run/tree.h"

namespace ksmend {

namespace {

constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;
// An input at least this large shows progress on a terminal unasked.
constexpr std::uint64_t progress_threshold = std::uint64_t{16} << 20;

// How a run ended; exit_status() turns it into the exit status.
enum class Verdict { success, failure, usage };

// The switch has no default, which lets a compiler warn when a new Verdict is not handled; a value
// outside the enumeration counts as failure.
int exit_status(Verdict v) {
  switch (v) {
    case Verdict::success:
      return exit_success;
    case Verdict::failure:
      return exit_failure;
    case Verdict::usage:
      return exit_usage;
  }
  return exit_failure;
}

// Writes a message (usage, help, version) to standard output. A message
// that cannot be written is a failed run whatever else happened.
Verdict print_message(std::string_view text, Verdict verdict) {
  // A rejected command line therefore exits with 2, but with 1 when the usage text cannot be
  // written.
  const int error = write_all(standard_output, text);
  if (error == 0) return verdict;
  report("standard output", std::strerror(error));
  return Verdict::failure;
}

// Inode numbers repeat between file systems, so the device must match too. Hard links and
// different paths to one file compare equal.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The --report page of a run: its file opened before the conversion (so
// that a page that cannot be written stops the run before it starts), the
// page told of what was done, then written whole or not at all.
class PageBeside {
 public:
  // Opens the page named by --report, if any; false, said, where it may
  // not be written: it is the input, or the output, or (today's
  // convention) a file that holds something, unless --force.
  bool open(const Options& o, std::string title, const struct stat* input) {
    if (o.report_path == nullptr) return true;
    struct stat st {};
    if (stat(o.report_path, &st) == 0 && S_ISREG(st.st_mode)) {
      struct stat out {};
      const bool is_output = o.output_path != nullptr && stat(o.output_path, &out) == 0 && same_file(st, out);
      if ((input != nullptr && same_file(*input, st)) || is_output) {
        report(o.report_path, "the report would be written over the mail");
        return false;
      }
      if (!o.force && st.st_size > 0) {
        report(o.report_path, "exists; --force replaces it");
        return false;
      }
    }
    if (const int error = file_.open(o.report_path, 0666); error != 0) {
      report(o.report_path, error == output_refused ? std::string(file_.refusal()) : std::strerror(error));
      return false;
    }
    path_ = o.report_path;
    page_.emplace(ReportPage::Settings{.utf8 = o.utf8, .make_spill = &make_spill_, .title = std::move(title)});
    return true;
  }
  [[nodiscard]] ReportPage* page() { return page_ ? &*page_ : nullptr; }
  // Writes the page and puts it in place; false, said, where it fails.
  bool finish(const FilterStats& totals, std::uint64_t warnings, std::uint64_t bytes_written) {
    if (!page_) return true;
    FdWriter writer(file_.fd());
    ByteSink sink(writer, std::size_t{128} << 10);
    int error = page_->write_page(totals, warnings, bytes_written, sink);
    sink.flush();
    if (error == 0) error = writer.error();
    if (error == 0) error = file_.commit();
    if (error == 0) return true;
    file_.discard();
    report(path_, std::strerror(error));
    return false;
  }

 private:
  OutputFile file_;
  std::string path_;
  MakeSpill make_spill_ = make_spill_file;
  std::optional<ReportPage> page_;
};

// A file that cannot be opened: under the original command line the
// usage text follows the report.
Verdict open_failed(const Options& o, std::string_view path, int error) {
  report(path, std::strerror(error));
  if (o.modern) return Verdict::failure;
  return print_message(usage_text, Verdict::failure);
}

// o.progress decides alone when set. Otherwise standard error must be a terminal and the size at
// least 16777216 bytes; an unknown size comes in as 0 and so shows nothing.
bool shows_progress(const Options& o, std::uint64_t size) {
  return o.progress || (isatty(standard_error) != 0 && size >= progress_threshold);
}

// One line on standard error for each way the input was not what the
// mode expects; the exit status does not change.
void warn_about_input(const Options& o, const FilterStats& stats) {
  std::string text;
  if (o.mime && !o.recursive && stats.lines_read > 0 && stats.messages == 0 &&
      stats.header_blocks == 0)
    text += "ksmend: warning: no mail message found (no \"From \" line, no header block): the "
            "input was copied as it is; without --mime each line is judged by itself\n";
  if (!o.mime && stats.mime_declarations > 0)
    text += "ksmend: note: the input declares MIME structure (MIME-Version, "
            "Content-Transfer-Encoding): ksmend --mime decodes it by its declarations\n";
  if (!text.empty()) (void)write_all(standard_error, text);
}

// Files of an archive go one per thread, whatever the mode.
unsigned threads_for_tree(const Options& o) {
  if (o.jobs != 0) return o.jobs;
  return usable_cores();
}

Verdict convert_one_tree(const Options& o, const MakeSetup& make_setup) {
  static std::atomic<std::uint64_t> files_total{0};
  static std::atomic<std::uint64_t> files_written{0};
  say_when_interrupted([] {
    const std::uint64_t total = files_total.load();
    const std::uint64_t written = files_written.load();
    return "ksmend: interrupted: " + std::to_string(written) +
           (total > 0 ? " of " + std::to_string(total) : std::string()) + " file" +
           (total == 1 || (total == 0 && written == 1) ? "" : "s") +
           " written; the same command with --update finishes the rest\n";
  });
  const TreeProgress progress{
      .wanted = o.progress || isatty(standard_error) != 0,
      .make = [&o](std::uint64_t total) -> std::unique_ptr<Progress> {
        if (!shows_progress(o, total)) return nullptr;
        return std::make_unique<ProgressDisplay>(standard_error, total);
      },
      .files_total = &files_total,
      .files_written = &files_written};
  PageBeside page;
  if (!page.open(o, std::string(o.input_path) + " \u2192 " + o.output_path, nullptr)) return Verdict::failure;
  const TreeReport r = convert_tree(o, threads_for_tree(o), make_setup, progress, page.page());
  if (!r.refused.empty()) {
    report(r.refused_path, r.refused);
    return Verdict::failure;
  }
  std::string listing;
  FileCounts files{.converted = r.count(TreeOutcome::converted),
                   .copied = r.count(TreeOutcome::copied) + r.count(TreeOutcome::linked),
                   .skipped = r.count(TreeOutcome::skipped),
                   .failed = r.count(TreeOutcome::failed)};
  std::uint64_t warnings = 0;
  for (const TreeItem& item : r.items) {
    const std::string path = shown_name(item.path);
    // Each file's warnings under its name.
    if (!item.warnings.empty()) {
      ++files.with_warnings;
      const std::uint64_t count = item.stats.cut_multiparts + item.stats.too_deep_multiparts;
      warnings += count;
      listing += warning_lines(item.path, item.warnings, count, o.utf8);
    }
    switch (item.outcome) {
      case TreeOutcome::converted:
      case TreeOutcome::up_to_date:
        break;
      case TreeOutcome::copied:
        listing += "ksmend: copied as it is, not mail: " + path + "\n";
        break;
      case TreeOutcome::linked:
        listing += "ksmend: symbolic link made again: " + path + "\n";
        break;
      case TreeOutcome::skipped:
        listing += "ksmend: skipped, " + item.reason + ": " + path + "\n";
        break;
      case TreeOutcome::failed:
        // The entries of a folder that failed are counted, its failure said.
        if (!item.reason.empty()) listing += shown_name(item.failed_path) + ": " + item.reason + "\n";
        break;
    }
  }
  const std::uint64_t failed = files.failed;
  listing += "ksmend: " + std::to_string(files.converted) + " converted, " +
             std::to_string(files.copied) + " copied, ";
  if (o.update) listing += std::to_string(r.count(TreeOutcome::up_to_date)) + " up to date, ";
  listing += std::to_string(files.skipped) + " skipped, " + std::to_string(failed) + " failed";
  if (files.with_warnings > 0)
    listing += ", " + std::to_string(files.with_warnings) + " with warnings";
  listing += "\n";
  (void)write_all(standard_error, listing);
  warn_about_input(o, r.stats);
  if (o.stats)
    (void)write_all(standard_error, o.mime ? format_mail_stats(r.stats, warnings, 0, &files)
                                           : format_stats(r.stats, 0));
  if (!page.finish(r.stats, warnings, 0)) return Verdict::failure;
  return failed > 0 ? Verdict::failure : Verdict::success;
}

// Whether the output may be opened: reading a file while writing it would
// feed the output back into the input or, with truncation, destroy it
// first, so the output is compared with the input before it is opened;
// and, today's convention as gzip and zstd keep it, a file that holds
// something is replaced only when asked. Says why where it may not;
// `replaces` says whether a named output replaces a file.
bool output_allowed(const Options& o, const struct stat& in, bool regular, std::string_view output_name,
                    bool& replaces) {
  struct stat out {};
  const bool output_known = o.output_path != nullptr ? stat(o.output_path, &out) == 0
                                                     : fstat(standard_output, &out) == 0;
  if (regular && output_known && S_ISREG(out.st_mode) && same_file(in, out)) {
    report(output_name, "input file is output file");
    return false;
  }
  if (o.modern && !o.force && !o.update && o.output_path != nullptr && output_known &&
      S_ISREG(out.st_mode) && out.st_size > 0) {
    report(output_name, "exists; --force replaces it");
    return false;
  }
  replaces = o.output_path != nullptr && output_known && S_ISREG(out.st_mode);
  return true;
}

// What a run tells on standard error once its output is done: the input's
// warnings, its line ends, the statistics.
void tell_about_run(const Options& o, std::string_view input_name, const ConvertResult& result,
                    const PlacedWarnings& warnings) {
  warn_about_input(o, result.stats);
  (void)write_all(standard_error, warning_lines(input_name, warnings.kept(), warnings.count(), o.utf8));
  if (o.mime && result.cr_line_ends)
    (void)write_all(standard_error, "ksmend: note: " + shown_name(input_name) +
                                        ": line ends are CR alone (Mac OS 9): read at each CR, "
                                        "written with LF\n");
  if (o.stats)
    (void)write_all(standard_error,
                    o.mime ? format_mail_stats(result.stats, warnings.count(), result.written, nullptr)
                           : format_stats(result.stats, result.written));
}

// The input as it was opened, to see at the end whether it changed.
struct OpenedInput {
  int fd;
  const struct stat& st;
  bool regular;
  std::string_view name;
};

struct OutputEnd {
  Verdict verdict = Verdict::success;
  int error = 0;  // the read or write error, if any
  bool changed = false;
};

// A conversion's end: a named file that is not whole (a read error, an
// input that grew or shrank while read, a failed write) keeps what it
// held. Closing is where a file system may report a failed write, and
// standard output is checked the same way.
OutputEnd end_output(const Options& o, const OpenedInput& input, const ConvertResult& result, OutputFile& file,
                     std::string_view output_name) {
  OutputEnd end;
  if (result.read_error != 0) {
    report(input.name, std::strerror(result.read_error));
    end.verdict = Verdict::failure;
  }
  struct stat after {};
  end.changed = result.read_error == 0 && result.write_error == 0 && input.regular &&
                (fstat(input.fd, &after) != 0 || after.st_size != input.st.st_size ||
                 result.stats.bytes_read != static_cast<std::uint64_t>(input.st.st_size));
  if (end.changed) {
    report(input.name, "changed while read");
    end.verdict = Verdict::failure;
  }
  int write_error = result.write_error;
  if (o.output_path == nullptr) {
    if (::close(standard_output) != 0 && write_error == 0) write_error = errno;
  } else if (write_error != 0 || result.read_error != 0 || end.changed) {
    file.discard();
  } else {
    write_error = file.commit();
  }
  if (write_error != 0) {
    report(output_name, std::strerror(write_error));
    end.verdict = Verdict::failure;
  }
  end.error = result.read_error != 0 ? result.read_error : write_error;
  return end;
}

Verdict convert_one_stream(const Options& o, const MakeSetup& make_setup) {
  const std::string_view input_name = o.input_path != nullptr ? o.input_path : "standard input";
  const std::string_view output_name =
      o.output_path != nullptr ? o.output_path : "standard output";
  int input = standard_input;
  if (o.input_path != nullptr) {
    input = ::open(o.input_path, O_RDONLY | O_CLOEXEC);
    if (input < 0) return open_failed(o, o.input_path, errno);
  }
  struct InputCloser {
    int fd;
    ~InputCloser() {
      if (fd != standard_input) (void)::close(fd);
    }
  } const closer{input};
  struct stat in {};
  const bool known = fstat(input, &in) == 0;
  if (known && S_ISDIR(in.st_mode)) {
    report(input_name, o.modern ? "is a folder: ksmend --recursive SRC DST converts a tree"
                                : std::strerror(EISDIR));
    return Verdict::failure;
  }
  const bool regular = known && S_ISREG(in.st_mode);

  // --update on one file as on a tree: a run of many files, cut off, is
  // run again and does only what is left.
  struct stat out {};
  if (o.update && regular && o.output_path != nullptr && lstat(o.output_path, &out) == 0 &&
      S_ISREG(out.st_mode) && !same_file(in, out) && is_newer_or_same(out.st_mtim, in.st_mtim))
    return Verdict::success;
  bool replaces = false;
  if (!output_allowed(o, in, regular, output_name, replaces)) return Verdict::failure;
  PageBeside page;
  if (!page.open(o, std::string(input_name) + " \u2192 " + std::string(output_name), known ? &in : nullptr))
    return Verdict::failure;
  say_when_interrupted([name = shown_name(output_name), named = o.output_path != nullptr, replaces] {
    if (!named) return std::string("ksmend: interrupted\n");
    return "ksmend: interrupted: " + name + " not written" +
           (replaces ? " (the old file is as it was)" : "") + "\n";
  });
  OutputFile file;
  int output = standard_output;
  if (o.output_path != nullptr) {
    // A new file is never more open than the file it was made from.
    const mode_t mode = regular ? (in.st_mode & 0666) : 0666;
    if (const int error = file.open(o.output_path, mode); error != 0) {
      if (error != output_refused) return open_failed(o, o.output_path, error);
      report(o.output_path, file.refusal());
      return Verdict::failure;
    }
    output = file.fd();
  }

  const std::uint64_t size = regular ? static_cast<std::uint64_t>(in.st_size) : 0;
  std::optional<ProgressDisplay> display;
  if (shows_progress(o, size)) display.emplace(standard_error, size);
  std::uint64_t bytes_done = 0;
  const ChunkLimits limits = chunk_limits_for(o);
  PlacedWarnings warnings;
  const std::unique_ptr<ReportPage::Input> heard =
      page.page() != nullptr ? page.page()->input(std::string(input_name)) : nullptr;
  BothEvents events(warnings, heard.get());
  const ConvertJob job{.make_setup = &make_setup,
                       .jobs = threads_for(o, input, regular, limits),
                       .mime = o.mime,
                       .limits = limits,
                       .events = &events};
  FdBytes bytes(input, [&](std::size_t n) {
    bytes_done += n;
    if (display) display->update(bytes_done);
  });
  FdWriter writer(output);
  const ConvertResult result = convert_stream(bytes, writer, job);
  if (display) display->finish(bytes_done);

  const OutputEnd end = end_output(o, {input, in, regular, input_name}, result, file, output_name);
  Verdict verdict = end.verdict;
  tell_about_run(o, input_name, result, warnings);
  if (page.page() != nullptr) {
    const bool written = verdict == Verdict::success;
    page.page()->input_done(input_name, written ? "converted" : "failed", written, heard->messages(),
                            end.changed ? "changed while read" : end.error != 0 ? std::strerror(end.error) : "");
    if (!page.finish(result.stats, warnings.count(), result.written)) verdict = Verdict::failure;
  }
  return verdict;
}

Verdict run_verdict(int argc, const char* const* argv) {
  const ParsedCommandLine parsed = parse_command_line(argc, argv);
  switch (parsed.result) {
    case CommandLine::rejected:
      report("ksmend", parsed.error);
      // Today's convention: the error alone, on standard error, and where
      // to read more; the original command writes its usage text.
      if (parsed.options.modern) {
        (void)write_all(standard_error, "Try 'ksmend --help'.\n");
        return Verdict::usage;
      }
      return print_message(usage_text, Verdict::usage);
    case CommandLine::show_usage:
      return print_message(help_text, Verdict::success);
    case CommandLine::show_version:
      return print_message(version_text, Verdict::success);
    case CommandLine::accepted:
      break;
  }

  const Options& o = parsed.options;
  // The output charset and the reader of stripped text, chosen once; each
  // thread makes its own of them.
  const std::optional<Cp949Table> table = o.utf8 ? Cp949Table::builtin() : std::nullopt;
  if (o.utf8 && !table) {
    report("CP949", "the system's iconv(3) does not convert it to UTF-8");
    return Verdict::failure;
  }
  const MakeSetup make_setup = [&o, &table]() -> std::unique_ptr<FilterSetup> {
    return std::make_unique<Stages>(o, table ? std::optional(table->copy()) : std::nullopt);
  };
  end_cleanly_on_signals(o.recursive || o.output_path != nullptr);
  return o.recursive ? convert_one_tree(o, make_setup) : convert_one_stream(o, make_setup);
}

}  // namespace

int run(int argc, const char* const* argv) {
  hold_standard_descriptors();
  keep_freed_buffers(std::size_t{1} << 20);
  try {
    return exit_status(run_verdict(argc, argv));
  } catch (const std::bad_alloc&) {
    // What was being written is removed on the way here.
    report("ksmend", std::strerror(ENOMEM));
    return exit_status(Verdict::failure);
  }
}

}  // namespace ksmend
