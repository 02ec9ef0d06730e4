#include "driver/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "charset/cp949.h"
#include "charset/text_output.h"
#include "charset/utf8_output.h"
#include "common/byte_sink.h"
#include "driver/command_line.h"
#include "driver/fd_io.h"
#include "driver/parallel.h"
#include "driver/progress.h"
#include "driver/stages.h"
#include "driver/tree.h"
#include "filter/filter.h"
#include "filter/stats.h"
#include "mime/mime_filter.h"
#include "nomsb/model.h"
#include "nomsb/restorer.h"

namespace ksmend {

namespace {

constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;
constexpr std::size_t read_block_size = std::size_t{128} << 10;
constexpr std::size_t write_block_size = std::size_t{128} << 10;
// An input at least this large shows progress on a terminal unasked.
constexpr std::uint64_t progress_threshold = std::uint64_t{16} << 20;

// Reading a file while writing it would feed the output back into the
// input or, with truncation, destroy it first.
bool is_same_regular_file(int input_fd, int output_fd) {
  struct stat in {};
  struct stat out {};
  if (fstat(input_fd, &in) != 0 || fstat(output_fd, &out) != 0) return false;
  return S_ISREG(in.st_mode) && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

// Writes a message (usage, help, version) to standard output. A message
// that cannot be written is a failed run whatever else happened.
int print_message(std::string_view text, int status) {
  const int error = write_all(standard_output, text);
  if (error == 0) return status;
  report("standard output", std::strerror(error));
  return exit_failure;
}

int open_failed(const char* path, int error) {
  report(path, std::strerror(error));
  return print_message(usage_text, exit_failure);
}

// The command line's choices and the two open streams.
struct ProgramState {
  Options options;
  int input_stream = standard_input;
  int output_stream = standard_output;
  std::uint64_t input_size = 0;  // a regular file's size, else 0
};

// Opens what the options name: the input first, and the output only once
// the input is known to be readable as a file or a stream, so that a
// mistyped input never empties an existing output. Returns 0, or the exit
// status to end with after having reported why.
int open_streams(ProgramState& state) {
  const Options& o = state.options;
  if (o.input_path != nullptr) {
    state.input_stream = ::open(o.input_path, O_RDONLY | O_CLOEXEC);
    if (state.input_stream < 0) return open_failed(o.input_path, errno);
  }
  const std::string_view input_name = o.input_path != nullptr ? o.input_path : "standard input";
  struct stat in {};
  if (fstat(state.input_stream, &in) == 0) {
    if (S_ISDIR(in.st_mode)) {
      report(input_name, std::strerror(EISDIR));
      return exit_failure;
    }
    if (S_ISREG(in.st_mode)) state.input_size = static_cast<std::uint64_t>(in.st_size);
  }
  // Opened without O_TRUNC: the file is emptied only once it is known not
  // to be the input.
  if (o.output_path != nullptr) {
    state.output_stream = ::open(o.output_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (state.output_stream < 0) return open_failed(o.output_path, errno);
  }
  const std::string_view output_name =
      o.output_path != nullptr ? o.output_path : "standard output";
  if (is_same_regular_file(state.input_stream, state.output_stream)) {
    report(output_name, "input file is output file");
    return exit_failure;
  }
  struct stat st {};
  if (o.output_path != nullptr && fstat(state.output_stream, &st) == 0 && S_ISREG(st.st_mode) &&
      ftruncate(state.output_stream, 0) != 0) {
    report(output_name, std::strerror(errno));
    return exit_failure;
  }
  return 0;
}

// One line on standard error for each way the input was not what the
// mode expects; the exit status does not change.
void warn_about_input(const Options& o, const FilterStats& stats) {
  std::string text;
  if (o.mime && stats.lines_read > 0 && stats.messages == 0 && stats.header_blocks == 0)
    text += "ksmend: warning: no mail message found (no \"From \" line, no header block): the "
            "input was copied as it is; without --mime each line is judged by itself\n";
  if (o.mime && stats.cut_multiparts > 0)
    text += "ksmend: warning: " + std::to_string(stats.cut_multiparts) +
            " multipart part(s) cut short: the input or the message ended before the closing "
            "boundary\n";
  if (!o.mime && stats.mime_declarations > 0)
    text += "ksmend: note: the input declares MIME structure (MIME-Version, "
            "Content-Transfer-Encoding): ksmend --mime decodes it by its declarations\n";
  if (!text.empty()) (void)write_all(standard_error, text);
}

// Whether the first megabyte of a regular file holds a message boundary
// ("From " after an empty line): a folder of messages, which cuts into
// chunks. A single message, or a file that is no folder, is one stretch,
// faster read on one thread.
bool holds_messages(int fd) {
  std::string head(std::size_t{1} << 20, '\0');
  ssize_t got = 0;
  do {
    got = ::pread(fd, head.data(), head.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  head.resize(static_cast<std::size_t>(got));
  return head.find("\n\nFrom ") != std::string::npos ||
         head.find("\n\r\nFrom ") != std::string::npos;
}

// Without --jobs: one thread per core for a folder of messages; one for a
// single stretch, and for a stream in the line modes, which run at
// several hundred MB/s on one thread (measured on two cores: cut into
// chunks, a folder gains, one long message loses).
unsigned threads_for(const Options& o, int input_fd, bool regular) {
  if (o.jobs != 0) return o.jobs;
  const bool heavy = o.mime || o.nomsb_model.value_or(false);
  if (regular ? !holds_messages(input_fd) : !heavy) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// Files of an archive go one per thread, whatever the mode.
unsigned threads_for_tree(const Options& o) {
  if (o.jobs != 0) return o.jobs;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

}  // namespace

int run(int argc, const char* const* argv) {
  const ParsedCommandLine parsed = parse_command_line(argc, argv);
  switch (parsed.result) {
    case CommandLine::rejected:
      report("ksmend", parsed.error);
      return print_message(usage_text, exit_usage);
    case CommandLine::show_usage:
      return print_message(help_text, exit_success);
    case CommandLine::show_version:
      return print_message(version_text, exit_success);
    case CommandLine::accepted:
      break;
  }

  const Options& o = parsed.options;
  // The output charset and the reader of stripped text, chosen once; each
  // thread makes its own of them.
  const std::optional<Cp949Table> table = o.utf8 ? Cp949Table::from_iconv() : std::nullopt;
  if (o.utf8 && !table) {
    report("CP949", "the system's iconv(3) does not convert it to UTF-8");
    return exit_failure;
  }
  const MakeSetup make_setup = [&o, &table]() -> std::unique_ptr<FilterSetup> {
    return std::make_unique<Stages>(o, table ? std::optional(table->copy()) : std::nullopt);
  };

  if (o.recursive) return convert_tree(o, threads_for_tree(o), make_setup);

  ProgramState state{o};
  if (const int status = open_streams(state); status != 0) return status;
  const std::string_view input_name = o.input_path != nullptr ? o.input_path : "standard input";
  const std::string_view output_name =
      o.output_path != nullptr ? o.output_path : "standard output";

  FdWriter writer(state.output_stream);
  ByteSink sink(writer, write_block_size);
  LineReader reader(state.input_stream, read_block_size);
  // Progress only where a person watches a long run, or when asked.
  const bool show_progress =
      o.progress || (isatty(standard_error) != 0 && state.input_size >= progress_threshold);
  std::optional<ProgressDisplay> display;
  std::optional<ProgressLines> counted;
  LineSource* lines = &reader;
  if (show_progress) {
    display.emplace(standard_error, state.input_size);
    counted.emplace(reader, *display);
    lines = &*counted;
  }
  struct stat input_stat {};
  const bool regular = fstat(state.input_stream, &input_stat) == 0 && S_ISREG(input_stat.st_mode);
  const unsigned jobs = threads_for(o, state.input_stream, regular);
  std::uint64_t bytes_done = 0;
  FdBytes blocks(state.input_stream, [&](std::size_t n) {
    bytes_done += n;
    if (display) display->update(bytes_done);
  });
  const FilterStats stats = jobs > 1 ? filter_in_chunks(blocks, jobs, make_setup, sink)
                                     : filter_all(*lines, *make_setup(), sink);
  sink.flush();
  if (display) display->finish(jobs > 1 ? bytes_done : counted->done());

  int status = exit_success;
  if (const int error = jobs > 1 ? blocks.error() : reader.error(); error != 0) {
    report(input_name, std::strerror(error));
    status = exit_failure;
  }
  // Closing is where a file system may report a failed write; standard
  // output is checked the same way.
  // A standard output that was closed before the start has nothing to
  // report unless something was written to it, which already failed.
  if (::close(state.output_stream) != 0 && !(errno == EBADF && o.output_path == nullptr))
    writer.set_error(errno);
  if (writer.error() != 0) {
    report(output_name, std::strerror(writer.error()));
    status = exit_failure;
  }
  if (o.input_path != nullptr) (void)::close(state.input_stream);
  warn_about_input(o, stats);
  if (o.stats) (void)write_all(standard_error, format_stats(stats, writer.written()));
  return status;
}

}  // namespace ksmend
