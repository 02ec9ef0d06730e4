#include "driver/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/byte_sink.h"
#include "driver/command_line.h"
#include "driver/fd_io.h"
#include "driver/line_loop.h"

namespace ksmend {

namespace {

constexpr std::size_t read_block_size = std::size_t{128} << 10;
constexpr std::size_t write_block_size = std::size_t{128} << 10;

// Reading a file while writing it would feed the output back into the
// input or, with truncation, destroy it first.
bool is_same_regular_file(int input_fd, int output_fd) {
  struct stat in {};
  struct stat out {};
  if (fstat(input_fd, &in) != 0 || fstat(output_fd, &out) != 0) return false;
  return S_ISREG(in.st_mode) && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

int finish_message(std::string_view text) {
  const int error = write_all(1, text);
  if (error == 0) return exit_success;
  report("standard output", std::strerror(error));
  return exit_failure;
}

int open_failed(const char* path) {
  report(path, std::strerror(errno));
  (void)print_usage();
  return exit_failure;
}

}  // namespace

int run(int argc, const char* const* argv) {
  ProgramState state;
  switch (parse_command_line(argc, argv, state)) {
    case CommandLine::rejected:
      (void)print_usage();
      return exit_usage;
    case CommandLine::show_usage:
      return finish_message(usage_text);
    case CommandLine::show_version:
      return finish_message(version_text);
    case CommandLine::accepted:
      break;
  }

  const std::string_view input_name =
      state.input_path != nullptr ? state.input_path : "standard input";
  const std::string_view output_name =
      state.output_path != nullptr ? state.output_path : "standard output";

  if (state.input_path != nullptr) {
    state.input_stream = ::open(state.input_path, O_RDONLY | O_CLOEXEC);
    if (state.input_stream < 0) return open_failed(state.input_path);
  }
  // Opened without O_TRUNC: the file is emptied only once it is known not
  // to be the input.
  if (state.output_path != nullptr) {
    state.output_stream = ::open(state.output_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (state.output_stream < 0) return open_failed(state.output_path);
  }
  if (is_same_regular_file(state.input_stream, state.output_stream)) {
    report(output_name, "input file is output file");
    return exit_failure;
  }
  if (state.output_path != nullptr) {
    struct stat st {};
    if (fstat(state.output_stream, &st) == 0 && S_ISREG(st.st_mode) &&
        ftruncate(state.output_stream, 0) != 0) {
      report(output_name, std::strerror(errno));
      return exit_failure;
    }
  }

  BlockWriter writer(state.output_stream);
  ByteSink sink(&BlockWriter::drain, &writer, write_block_size);
  LineReader reader(state.input_stream, read_block_size);
  LineLoop loop(forced_line_type(state.forced_mode), state.auto_nomsb);

  std::string_view line;
  while (writer.error() == 0 && reader.next(line) == LineReader::LINE)
    loop.filter_line(line, reader, sink);
  sink.flush();

  int status = exit_success;
  if (reader.error() != 0) {
    report(input_name, std::strerror(reader.error()));
    status = exit_failure;
  }
  if (state.output_path != nullptr && ::close(state.output_stream) != 0)
    writer.set_error(errno);
  if (writer.error() != 0) {
    report(output_name, std::strerror(writer.error()));
    status = exit_failure;
  }
  if (state.input_path != nullptr) (void)::close(state.input_stream);
  return status;
}

}  // namespace ksmend
