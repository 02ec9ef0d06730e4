#include "run/convert.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "common/byte_sink.h"
#include "common/header_fields.h"
#include "common/mbox.h"
#include "run/fd_io.h"
#include "run/line_ends.h"

namespace ksmend {

namespace {

constexpr std::size_t block_size = std::size_t{128} << 10;

// Every byte as it is, block by block: a file that is not mail may hold
// no line end at all.
void copy_bytes(ByteSource& input, ByteDrain& output, ConvertResult& result) {
  const std::unique_ptr<char[]> block(new char[block_size]);
  for (std::size_t n = 0; (n = input.read(block.get(), block_size)) > 0;) {
    result.stats.bytes_read += n;
    if (!output.drain({block.get(), n})) return;
  }
}

void convert(ByteSource& bytes, OutputDrain& output, const ConvertJob& job, ConvertResult& result) {
  if (job.copy) {
    copy_bytes(bytes, output, result);
  } else {
    CrLineEnds input(bytes);
    // A folder with CR line ends is read line by line at each CR; the line
    // modes write it back with CR, --mime with LF, as readers now need.
    result.cr_line_ends = input.cr_alone();
    CrOutput cr_output(output);
    ByteDrain& drain = result.cr_line_ends && !job.mime ? static_cast<ByteDrain&>(cr_output)
                                                        : static_cast<ByteDrain&>(output);
    ByteSink sink(drain, block_size);
    if (job.jobs > 1) {
      result.stats = filter_in_chunks(input, job.jobs, *job.make_setup, sink, job.limits, job.events);
    } else {
      LineReader reader(input, block_size);
      std::unique_ptr<FilterSetup> made;
      if (job.setup == nullptr) made = (*job.make_setup)();
      result.stats = filter_all(reader, job.setup != nullptr ? *job.setup : *made, sink, job.events);
    }
    sink.flush();
  }
  result.read_error = bytes.error();
}

}  // namespace

ConvertResult convert_stream(ByteSource& input, OutputDrain& output, const ConvertJob& job) {
  ConvertResult result;
  try {
    convert(input, output, job, result);
  } catch (const std::bad_alloc&) {
    // This input ends here; a tree goes on with the next.
    result.stats.out_of_memory = 1;
  }
  result.write_error = output.error();
  // Output set aside that could not be read back is output lost.
  if (result.write_error == 0 && result.stats.lost_held_bytes > 0) result.write_error = EIO;
  result.written = output.written();
  // Input that could not be filtered for want of memory is input not read.
  if (result.read_error == 0 && result.stats.out_of_memory > 0) result.read_error = ENOMEM;
  return result;
}

ChunkCut chunk_cut_for(const Options& o) {
  // Every line is Base64 under -b: with UTF-8 output only an empty line
  // surely ends an output line.
  if (o.mime || (o.utf8 && o.forced_mode == ForcedMode::base64)) return {};
  const bool classified = o.forced_mode == ForcedMode::none;
  return {.messages = false, .before_text = classified, .after_text = classified && o.utf8};
}

ChunkLimits chunk_limits_for(const Options& o) {
  ChunkLimits limits{.cut = chunk_cut_for(o)};
  // Messages are cut whole: one of a few megabytes (an attachment) still
  // goes to a thread of its own.
  if (limits.cut.messages) limits.largest = std::size_t{4} << 20;
  return limits;
}

bool cuts_early(int fd, const ChunkLimits& limits) {
  // Read through the reader as it asks, so that no more than the first
  // chunk and the look for its cut is read and touched.
  class Head final : public ByteSource {
   public:
    Head(int fd, std::size_t limit) : fd_(fd), left_(limit) {}
    std::size_t read(char* into, std::size_t n) override {
      const ssize_t got = read_some_at(fd_, into, std::min(n, left_), static_cast<off_t>(offset_));
      if (got <= 0) return 0;
      const auto count = static_cast<std::size_t>(got);
      offset_ += count;
      left_ -= count;
      return count;
    }
    [[nodiscard]] std::size_t offset() const { return offset_; }

   private:
    int fd_;
    std::size_t offset_ = 0;
    std::size_t left_;
  } head(fd, limits.largest);
  ChunkReader reader(head, limits);
  ByteBuffer first;
  if (reader.next(first) != ChunkReader::Kind::chunk) return false;
  // The chunk ends before a cut, unless it is all the head holds.
  if (first.size() < head.offset()) return true;
  char more = 0;
  return head.read(&more, 1) == 1;
}

unsigned usable_cores() {
#ifdef __linux__
  // The processors this process may run on (a container's or taskset's
  // share), as nproc counts them, not all the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::max(1U, std::thread::hardware_concurrency());
}

unsigned threads_for(const Options& o, int input_fd, bool regular, const ChunkLimits& limits) {
  if (o.jobs != 0) return o.jobs;
  const bool heavy = o.mime || o.nomsb_model.value_or(false);
  unsigned threads = usable_cores();
  if (regular) {
    // A thread must get enough chunks to pay for its start and for the
    // first touch of its buffers: in the line modes a chunk of English is
    // filtered in about the time its fresh pages take to fault in.
    struct stat st {};
    if (fstat(input_fd, &st) != 0) return 1;
    const std::uint64_t per_thread = (heavy ? 2 : 16) * std::uint64_t{limits.chunk_size};
    const std::uint64_t fit = static_cast<std::uint64_t>(st.st_size) / per_thread;
    threads = static_cast<unsigned>(std::clamp<std::uint64_t>(fit, 1, threads));
    if (threads == 1 || !cuts_early(input_fd, limits)) return 1;
  } else if (!heavy) {
    return 1;
  }
  return threads;
}

SourceFile open_source_file(int folder, const char* name) {
  SourceFile f;
  const int fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    f.error = errno;
    return f;
  }
  if (fstat(fd, &f.st) != 0) {
    f.error = errno;
    (void)::close(fd);
    return f;
  }
  f.regular = S_ISREG(f.st.st_mode);
  if (!f.regular) {
    (void)::close(fd);
    return f;
  }
  // O_NONBLOCK changes nothing for a regular file.
  f.fd = fd;
  return f;
}

MailSniff sniff_mail(int fd, int& error) {
  char head[1024];
  const ssize_t got = read_some_at(fd, head, sizeof head, 0);
  error = got < 0 ? errno : 0;
  if (got < 0) return MailSniff::unreadable;
  if (got == 0) return MailSniff::not_mail;
  const std::string_view text(head, static_cast<std::size_t>(got));
  // A folder with CR line ends (Mac OS 9) too.
  const std::size_t first_end = std::min(text.find('\n'), text.find('\r'));
  if (is_message_start(text.substr(0, first_end == std::string_view::npos ? text.size() : first_end + 1)))
    return MailSniff::mail;
  return field_name(text.substr(0, first_end)).empty() ? MailSniff::not_mail : MailSniff::mail;
}

}  // namespace ksmend
