#ifndef KSMEND_RUN_CONVERT_H
#define KSMEND_RUN_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

#include "common/byte_sink.h"
#include "common/byte_source.h"
#include "common/stats.h"
#include "run/chunks.h"
#include "run/options.h"
#include "run/parallel.h"

namespace ksmend {

// Told how far a long run has come.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void update(std::uint64_t done) = 0;
  virtual void finish(std::uint64_t done) = 0;
};

// How one stream is converted.
struct ConvertJob {
  // On one thread the lines go through `setup`; on more, each thread makes
  // its own with `make_setup`.
  const FilterSetup* setup = nullptr;
  const MakeSetup* make_setup = nullptr;
  unsigned jobs = 1;  // more than 1: cut into chunks at message boundaries
  bool copy = false;  // every byte as it is (a file that is not mail)
  bool mime = false;  // read as mail messages (--mime)
  ChunkLimits limits;
  // Hears what the filter tells (warnings with their places), in order.
  FilterEvents* events = nullptr;
};

struct ConvertResult {
  FilterStats stats;
  int read_error = 0;   // errno of the read that failed, or 0
  int write_error = 0;  // errno of the write that failed, or 0
  std::uint64_t written = 0;
  bool cr_line_ends = false;  // the input's line ends were CR alone
};

// Converts everything `input` holds into `output`, flushed. The one
// conversion routine of a single file, a stream and each file of a tree;
// a new kind of output is a drain of its own. Stops at the first failed
// write.
ConvertResult convert_stream(ByteSource& input, OutputDrain& output, const ConvertJob& job);

// Where the options let an input be cut for threads.
[[nodiscard]] ChunkCut chunk_cut_for(const Options& o);
// The cut, and the sizes of chunks, for the options.
[[nodiscard]] ChunkLimits chunk_limits_for(const Options& o);

// Whether the first `limits.largest` bytes of a regular file hold a cut
// past the first chunk: a file worth filtering on several threads. A
// single message, or a file too small for two chunks, is faster read on
// one.
[[nodiscard]] bool cuts_early(int fd, const ChunkLimits& limits);

// The processors this process may run on: those its affinity allows (a
// container's or taskset's share of the machine), at least 1.
[[nodiscard]] unsigned usable_cores();

// The threads for one input: --jobs as given; else one per usable core for
// a file that cuts early, but no more than one per 4 MiB of it (512 KiB
// under --mime or the model), or for a stream under --mime or the model;
// one for any other file and for a stream in the line modes, which run at
// several hundred MB/s on one thread.
[[nodiscard]] unsigned threads_for(const Options& o, int input_fd, bool regular,
                                   const ChunkLimits& limits);

// A file of a tree, opened to be read.
struct SourceFile {
  int fd = -1;     // open when `regular`; closed otherwise
  int error = 0;   // errno when it could not be opened
  bool regular = false;
  struct stat st {};
};

// Opens a file (`name` in the folder open as `folder`, or a path with
// AT_FDCWD) without waiting and without following a link, whatever it has
// become since it was listed: a FIFO or a device is never read (it is
// reported as not regular), a link fails with ELOOP.
[[nodiscard]] SourceFile open_source_file(int folder, const char* name);
[[nodiscard]] inline SourceFile open_source_file(const char* path) {
  return open_source_file(AT_FDCWD, path);
}

// Whether the first bytes of a file are mail: an mbox "From " line, or a
// header field at the very start (a message file, as Maildir keeps them).
// A read that fails says so, with its errno in `error`.
enum class MailSniff { mail, not_mail, unreadable };
[[nodiscard]] MailSniff sniff_mail(int fd, int& error);

}  // namespace ksmend

#endif
