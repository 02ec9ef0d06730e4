/*
 * Converts the regular files below a source directory to the same relative paths below a
 * destination. convert_tree() checks both directories, lists and sorts the files, and starts
 * workers that claim indexes from an atomic counter and hand each file to convert_file(). Files
 * that begin like mail go through filter_all(), others are copied unchanged. Workers store results
 * in separate slots while the calling thread draws progress from a shared byte count; after the
 * join it turns the slots into messages and an exit status.
 */
#include "driver/tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/fd_io.h"
#include "driver/progress.h"
#include "driver/run.h"

namespace ksmend {

namespace fs = std::filesystem;

namespace {

constexpr int standard_error = 2;
constexpr std::size_t block_size = std::size_t{128} << 10;

// Whether a file's first bytes are a mail folder: an mbox "From " line, or
// a header field at the very start (a message file, as Maildir keeps
// them).
bool looks_like_mail(int fd) {
  char head[1024];
  ssize_t got = 0;
  do {
    // pread() leaves the file offset alone, so the reader on the same descriptor still gets these
    // bytes.
    got = ::pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  // An empty or unreadable file is not mail and takes the copying path.
  if (got <= 0) return false;
  const std::string_view text(head, static_cast<std::size_t>(got));
  if (text.starts_with("From ")) return true;
  const std::size_t colon = text.find(':');
  const std::size_t line_end = text.find('\n');
  // The colon must stand on the first line with at least one character before it. "Subject: x"
  // passes; "Dear all: x" fails below, as a space is not allowed in a field name.
  if (colon == std::string_view::npos || colon == 0 || colon > line_end) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f;
  });
}

// Counts what the workers have read, for the one progress line.
class CountingSource final : public LineSource {
 public:
  CountingSource(LineSource& lines, std::atomic<std::uint64_t>& done) : lines_(lines), done_(done) {}
  bool next_line(std::string_view& line) override {
    if (!lines_.next_line(line)) return false;
    // Relaxed order is enough: the count is only displayed and guards no other data.
    done_.fetch_add(line.size(), std::memory_order_relaxed);
    return true;
  }

 private:
  LineSource& lines_;
  std::atomic<std::uint64_t>& done_;
};

struct TreeFile {
  fs::path relative;
  std::uint64_t size = 0;
};

// One file: converted (or copied) from `in` to `out`; the reason it
// failed, or empty.
std::string convert_file(const fs::path& in, const fs::path& out, const FilterSetup& setup,
                         std::atomic<std::uint64_t>& done, bool& copied) {
  const int in_fd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  if (in_fd < 0) return in.string() + ": " + std::strerror(errno);
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  if (ec) {
    ::close(in_fd);
    return out.parent_path().string() + ": " + ec.message();
  }
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out_fd < 0) {
    // Saved at once, because close() may overwrite errno.
    const int e = errno;
    ::close(in_fd);
    return out.string() + ": " + std::strerror(e);
  }
  FdWriter writer(out_fd);
  ByteSink sink(writer, block_size);
  LineReader reader(in_fd, block_size);
  CountingSource counted(reader, done);
  copied = !looks_like_mail(in_fd);
  if (copied) {
    // Not mail: every byte as it is.
    std::string_view line;
    while (!sink.failed() && counted.next_line(line)) sink.append(line);
  } else {
    (void)filter_all(counted, setup, sink);
  }
  // Pushes out what the sink still holds, so it must come before the close and before the writer's
  // error is read.
  sink.flush();
  std::string failure;
  if (reader.error() != 0) failure = in.string() + ": " + std::strerror(reader.error());
  if (::close(out_fd) != 0) writer.set_error(errno);
  // A read error takes precedence; the write error is named only when reading went well.
  if (failure.empty() && writer.error() != 0)
    failure = out.string() + ": " + std::strerror(writer.error());
  ::close(in_fd);
  return failure;
}

// Compares whole path components, not characters: /mail/out is inside /mail, /mailbox is not. A
// path counts as inside itself, so source and destination cannot be the same directory.
bool is_inside(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

int convert_tree(const Options& o, unsigned jobs, const MakeSetup& make_setup) {
  const fs::path source = o.input_path;
  const fs::path destination = o.output_path;
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    report(source.string(), "not a directory");
    return exit_failure;
  }
  const fs::path source_real = fs::canonical(source, ec);
  // The destination may not exist yet; weakly_canonical() resolves the part that does. Links are
  // resolved on both sides, or a destination inside the source could go unnoticed and the walk
  // below could meet its own output.
  const fs::path destination_real = fs::weakly_canonical(destination, ec);
  if (ec || is_inside(destination_real, source_real)) {
    report(destination.string(), "the destination is inside the source");
    return exit_failure;
  }
  // A missing destination or an empty directory passes without o.force.
  if (fs::exists(destination, ec) &&
      (!fs::is_directory(destination, ec) || !fs::is_empty(destination, ec)) && !o.force) {
    report(destination.string(), "exists and is not empty (--force writes into it)");
    return exit_failure;
  }

  // The files, in a fixed order; what is not a regular file is left out.
  std::vector<TreeFile> files;
  std::uint64_t total = 0;
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // is_regular_file() follows links, hence the second test. The iterator by default does not
    // enter linked directories either.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::uint64_t size = it->file_size(ec);
    files.push_back({fs::relative(it->path(), source, ec), size});
    total += size;
  }
  if (ec) {
    report(source.string(), ec.message());
    return exit_failure;
  }
  std::ranges::sort(files, {}, &TreeFile::relative);

  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<unsigned> running{0};
  // Sized before the workers start, so no element moves while they write to their own indexes.
  std::vector<std::string> failures(files.size());
  // char rather than bool: vector<bool> packs elements into shared bits, and workers writing
  // neighbouring ones would race.
  std::vector<char> copied(files.size(), 0);
  std::vector<std::thread> workers;
  // 8 jobs for 3 files give 3 threads; with no files, one thread starts and ends at once.
  const unsigned threads = std::max(1U, std::min<unsigned>(jobs, static_cast<unsigned>(files.size())));
  // Set before the first thread starts, so the waiting loop cannot see zero too early.
  running = threads;
  for (unsigned k = 0; k < threads; ++k) {
    // make_setup() runs here on the calling thread, once per worker, so the workers share no
    // setup.
    workers.emplace_back([&, setup = make_setup()] {
      // next++ is atomic, so each index goes to one worker; an index past the end stops it.
      for (std::size_t i = next++; i < files.size(); i = next++) {
        bool was_copied = false;
        failures[i] = convert_file(source / files[i].relative, destination / files[i].relative,
                                   *setup, done, was_copied);
        copied[i] = static_cast<char>(was_copied);
      }
      --running;
    });
  }
  const bool show_progress =
      o.progress || (isatty(standard_error) != 0 && total >= (std::uint64_t{16} << 20));
  std::optional<ProgressDisplay> display;
  if (show_progress) display.emplace(standard_error, total);
  // Only this thread touches the display; the workers just add to done.
  while (running.load() > 0) {
    if (display) display->update(done.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (std::thread& t : workers) t.join();
  if (display) display->finish(done.load());

  int status = exit_success;
  std::string listing;
  // Reported by index, so the listing follows the sorted paths, whichever worker finished first.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!failures[i].empty()) {
      listing += failures[i] + "\n";
      status = exit_failure;
    } else if (copied[i] != 0) {
      listing += "ksmend: copied as it is, not mail: " + files[i].relative.string() + "\n";
    }
  }
  (void)write_all(standard_error, listing);
  return status;
}

}  // namespace ksmend
