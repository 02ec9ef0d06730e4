#include "run/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "run/convert.h"
#include "run/output_file.h"

namespace ksmend {

namespace {

// A file or folder by what it is, not by how it is spelt: hard links, bind
// mounts and symbolic links to it have the same.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.device) * 0x9e3779b97f4a7c15ULL ^
                                      static_cast<std::uint64_t>(id.inode));
  }
};

using FileIds = std::unordered_set<FileId, FileIdHash>;

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Whether the folder open as `folder`, or one above it on the way to the
// root, is `target`. The way up is the physical one (".."), so a bind
// mount or a symbolic link in the spelling changes nothing.
bool is_at_or_below(int folder, FileId target) {
  Fd current(openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int depth = 0; current.is_open() && depth < 4096; ++depth) {
    struct stat here {};
    if (fstat(current.get(), &here) != 0) return false;
    if (id_of(here) == target) return true;
    Fd parent(openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat up {};
    if (!parent.is_open() || fstat(parent.get(), &up) != 0 || id_of(up) == id_of(here)) return false;
    current.reset(parent.release());
  }
  return false;
}

// The nearest folder at or above `path` that exists, opened for the walk
// up; -1 when none can be opened.
int nearest_existing_folder(std::string path) {
  for (int depth = 0; depth < 4096; ++depth) {
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fd;
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    path.resize(slash == 0 ? 1 : slash);
  }
  return -1;
}

std::string join(const std::string& base, std::string_view relative) {
  if (relative.empty()) return base;
  if (base.empty()) return std::string(relative);
  std::string out = base;
  if (out.back() != '/') out.push_back('/');
  out.append(relative);
  return out;
}

enum class Kind { folder, file, link, other };

Kind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return Kind::folder;
  if (S_ISREG(mode)) return Kind::file;
  if (S_ISLNK(mode)) return Kind::link;
  return Kind::other;
}

// The files in which a mail server keeps what it read of the messages
// (their sizes, headers, places): they describe the old bytes, and a
// server that finds them beside new ones refuses the messages. Without
// them it reads the folder afresh. The user's own settings (keywords,
// subscriptions) are no such files.
bool is_server_index(std::string_view name) {
  return name.starts_with("dovecot.index") || name.starts_with("dovecot.list.index") ||
         name == "dovecot-uidlist" || name.starts_with("dovecot-uidvalidity") ||
         name == "courierimapuiddb";
}

// A Maildir message on its way to its file: counts the LFs written
// without a CR before them, which its size with CR LF line ends (",W=" in
// its name) adds to the bytes.
class MaildirSizes final : public OutputDrain {
 public:
  explicit MaildirSizes(OutputDrain& out) : out_(out) {}
  bool drain(std::string_view bytes) override {
    const char before = last_;
    for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string_view::npos; ++at)
      if ((at == 0 ? before : bytes[at - 1]) != '\r') ++bare_;
    if (!bytes.empty()) last_ = bytes.back();
    return out_.drain(bytes);
  }
  [[nodiscard]] int error() const override { return out_.error(); }
  [[nodiscard]] std::uint64_t written() const override { return out_.written(); }
  [[nodiscard]] std::uint64_t bare_line_feeds() const { return bare_; }

 private:
  OutputDrain& out_;
  char last_ = 0;
  std::uint64_t bare_ = 0;
};

// A Maildir message's name with the sizes it gives (",S=" the file's,
// ",W=" with CR LF line ends, as Dovecot and Courier write them) made
// those of the new file; the rest, flags after ":2," among it, as it was.
std::string with_maildir_sizes(std::string_view name, std::uint64_t size,
                               std::uint64_t crlf_size) {
  const std::size_t info = std::min(name.find(':'), name.size());
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = name.find(',', at);
    if (comma == std::string_view::npos || comma >= info) break;
    const std::size_t end = comma + 1;
    const char field = end + 1 < info && name[end + 1] == '=' ? name[end] : '\0';
    std::size_t digits = end + 2;
    while (digits < info && name[digits] >= '0' && name[digits] <= '9') ++digits;
    out.append(name.substr(at, comma + 1 - at));
    at = comma + 1;
    if ((field == 'S' || field == 'W') && digits > end + 2) {
      out.push_back(field);
      out.push_back('=');
      out.append(std::to_string(field == 'S' ? size : crlf_size));
      at = digits;
    }
  }
  out.append(name.substr(at));
  return out;
}

// Opens a folder found inside a tree: never through a link.
int open_inside(int folder, const char* name) {
  return openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The entries of an open folder, in the order the file system gives them.
class Listing {
 public:
  explicit Listing(int folder) : dir_(nullptr, closedir) {
    // A listing of its own: a duplicate descriptor would share the place
    // that reading it reached.
    const int own = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
      error_ = errno;
      return;
    }
    dir_.reset(fdopendir(own));
    if (!dir_) {
      error_ = errno;
      (void)::close(own);
    }
  }
  // The next name but "." and ".."; nullptr at the end, or when the
  // listing failed (error() says). `type` gets what the file system says
  // it is (DT_UNKNOWN where it says nothing).
  const char* next(unsigned char* type = nullptr) {
    if (!dir_) return nullptr;
    for (;;) {
      errno = 0;
      const dirent* e = readdir(dir_.get());
      if (e == nullptr) {
        error_ = errno;
        return nullptr;
      }
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (type != nullptr) *type = e->d_type;
      return e->d_name;
    }
  }
  [[nodiscard]] int error() const { return error_; }

 private:
  std::unique_ptr<DIR, int (*)(DIR*)> dir_;
  int error_ = 0;
};

// Every source folder, and, when counted, the bytes and the files of the
// source: a walk of its own before the run, which holds the folders on the
// way down.
struct SourceCount {
  FileIds folders;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};

void count_source(int root, const struct stat& root_st, bool sizes, SourceCount& count) {
  count.folders.insert(id_of(root_st));
  struct Level {
    Fd folder;
    Listing listing;
  };
  std::vector<Level> stack;
  Fd top(openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Listing first(top.get());
  stack.push_back({std::move(top), std::move(first)});
  while (!stack.empty()) {
    unsigned char type = DT_UNKNOWN;
    const char* name = stack.back().listing.next(&type);
    if (name == nullptr) {
      stack.pop_back();
      continue;
    }
    // Only folders need a look of their own, and files when their sizes
    // are counted.
    if (type == DT_REG && !sizes) {
      ++count.files;
      continue;
    }
    if (type != DT_DIR && type != DT_UNKNOWN && type != DT_REG) continue;
    struct stat st {};
    if (fstatat(stack.back().folder.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      count.bytes += static_cast<std::uint64_t>(st.st_size);
      ++count.files;
    }
    if (!S_ISDIR(st.st_mode)) continue;
    Fd sub(open_inside(stack.back().folder.get(), name));
    if (!sub.is_open()) continue;
    count.folders.insert(id_of(st));
    Listing listing(sub.get());
    stack.push_back({std::move(sub), std::move(listing)});
  }
}

class TreeRun;

// A folder of the source and its copy, open while anything in it is in
// hand: it gets its permission bits and times when the last of it is
// done, after all it holds.
struct FolderPair {
  TreeRun* run = nullptr;
  Fd source;
  SharedFolder destination;
  std::string path;  // relative to the source; empty for the source itself
  struct stat st {};  // the source folder's, as listed
  std::shared_ptr<FolderPair> parent;

  FolderPair() = default;
  FolderPair(const FolderPair&) = delete;
  FolderPair& operator=(const FolderPair&) = delete;
  ~FolderPair();
};

using SharedPair = std::shared_ptr<FolderPair>;

// A file to place: its folder, its name and what was listed of it.
struct FileJob {
  SharedPair folder;
  std::string name;
  struct stat st {};
};

// One run over a tree: what the threads share.
class TreeRun {
 public:
  TreeRun(const Options& o, std::string source, std::string destination, FileIds source_folders,
          std::atomic<std::uint64_t>* written, ReportPage* report)
      : options_(o),
        written_(written),
        report_(report),
        source_(std::move(source)),
        destination_(std::move(destination)),
        source_folders_(std::move(source_folders)) {}

  // Walks the source from the folders open as `root`, placing each entry;
  // files go to `place_files` in batches of one folder's.
  void walk(SharedPair root, const std::function<void(std::vector<FileJob>)>& place_files);
  // Converts or copies a file of the source; one that memory cannot be
  // had for fails alone.
  void place_file(const FileJob& job, const FilterSetup& setup) {
    try {
      place(job, setup);
    } catch (const std::bad_alloc&) {
      fail(join(job.folder->path, job.name), source_path(join(job.folder->path, job.name)), ENOMEM);
    }
  }
  // A folder is done: its bits and times.
  void finish_folder(const FolderPair& folder);

  [[nodiscard]] std::atomic<std::uint64_t>& done() { return done_; }
  [[nodiscard]] TreeReport report();

 private:
  // Makes and opens the copy of the folder `name` listed in `parent`, and
  // opens it in the source; nullptr where either fails (reported).
  SharedPair enter(const SharedPair& parent, const char* name, const struct stat& st);
  void place(const FileJob& job, const FilterSetup& setup);
  // The file listed for `job`, opened as it was listed and not the output
  // itself; an invalid Fd where it is not (noted).
  Fd open_listed(const FileJob& job, const std::string& path, const SourceFile& source,
                 const struct stat* out_st);
  // Converts (or copies) an opened source into its place.
  void convert_into_place(const FileJob& job, const std::string& path, const Fd& in,
                          const struct stat& st, const FilterSetup& setup);
  void place_link(const FolderPair& folder, const char* name, const struct stat& st);
  // An entry's outcome: counted, and kept for the summary where it says
  // something (all but files converted without a warning).
  void note(TreeItem item);
  void note(std::string path, TreeOutcome outcome, std::string reason = {}) {
    TreeItem item;
    item.path = std::move(path);
    item.outcome = outcome;
    item.reason = std::move(reason);
    note(std::move(item));
  }
  void fail(std::string relative, std::string failed_path, int error);
  void fail(std::string relative, std::string failed_path, std::string reason);
  [[nodiscard]] std::string source_path(std::string_view relative) const { return join(source_, relative); }
  [[nodiscard]] std::string destination_path(std::string_view relative) const {
    return join(destination_, relative);
  }

  const Options& options_;
  std::atomic<std::uint64_t>* written_;  // files written, for whoever asks
  ReportPage* report_;  // --report, or nullptr
  std::string source_;
  std::string destination_;
  FileIds source_folders_;
  std::atomic<std::uint64_t> done_{0};
  std::mutex mutex_;  // guards what follows
  std::vector<TreeItem> items_;
  std::uint64_t counts_[6] = {};
  FilterStats stats_;
};

FolderPair::~FolderPair() {
  if (run != nullptr) run->finish_folder(*this);
}

void TreeRun::note(TreeItem item) {
  if (written_ != nullptr && (item.outcome == TreeOutcome::converted || item.outcome == TreeOutcome::copied))
    written_->fetch_add(1, std::memory_order_relaxed);
  if (report_ != nullptr) {
    constexpr std::array<std::string_view, 6> words = {"converted", "copied",  "linked",
                                                       "up to date", "skipped", "failed"};
    const bool written = item.outcome != TreeOutcome::skipped && item.outcome != TreeOutcome::failed;
    report_->input_done(item.path, words[static_cast<std::size_t>(item.outcome)], written, item.stats.messages,
                        item.reason);
  }
  const std::lock_guard lock(mutex_);
  ++counts_[static_cast<int>(item.outcome)];
  stats_ += item.stats;
  // Files converted without a word are counted only: a tree may hold
  // millions of them.
  const bool warned = !item.warnings.empty();
  if ((item.outcome != TreeOutcome::converted && item.outcome != TreeOutcome::up_to_date) || warned)
    items_.push_back(std::move(item));
}

void TreeRun::fail(std::string relative, std::string failed_path, int error) {
  fail(std::move(relative), std::move(failed_path), std::strerror(error));
}

void TreeRun::fail(std::string relative, std::string failed_path, std::string reason) {
  TreeItem item;
  item.path = std::move(relative);
  item.failed_path = std::move(failed_path);
  item.reason = std::move(reason);
  note(std::move(item));
}

SharedPair TreeRun::enter(const SharedPair& parent, const char* name, const struct stat& st) {
  const std::string path = join(parent->path, name);
  Fd source(open_inside(parent->source.get(), name));
  struct stat opened {};
  if (!source.is_open() || fstat(source.get(), &opened) != 0) {
    fail(path, source_path(path), errno);
    return nullptr;
  }
  if (id_of(opened) != id_of(st)) {
    fail(path, source_path(path), "changed since it was listed");
    return nullptr;
  }
  auto pair = std::make_shared<FolderPair>();
  pair->source = std::move(source);
  pair->path = path;
  pair->st = st;
  pair->parent = parent;
  // A folder whose copy cannot be made fails with all it holds, each
  // file of it counted.
  if (!parent->destination) return pair;
  // Made private until its contents are in: its own bits come last.
  const int into = parent->destination->get();
  const bool made = mkdirat(into, name, 0700) == 0;
  if (!made && errno != EEXIST) {
    fail(path, destination_path(path), errno);
    return pair;
  }
  Fd copy(open_inside(into, name));
  struct stat there {};
  if (!copy.is_open() || fstat(copy.get(), &there) != 0) {
    const int error = errno;
    struct stat what {};
    // A link is never followed out of the destination.
    if (fstatat(into, name, &what, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(what.st_mode))
      fail(path, destination_path(path), "a symbolic link where a folder goes");
    else
      fail(path, destination_path(path), error == ELOOP ? ENOTDIR : error);
    return pair;
  }
  if (source_folders_.contains(id_of(there))) {
    fail(path, destination_path(path), "is a source folder");
    return pair;
  }
  if (!made) (void)remove_leftover_outputs(copy.get());
  pair->run = this;
  pair->destination = std::make_shared<const Fd>(copy.release());
  return pair;
}

void TreeRun::walk(SharedPair root, const std::function<void(std::vector<FileJob>)>& place_files) {
  constexpr std::size_t batch = 32;
  struct Level {
    SharedPair folder;
    Listing listing;
    std::vector<FileJob> files;
  };
  std::vector<Level> stack;
  Listing first(root->source.get());
  stack.push_back({std::move(root), std::move(first), {}});
  while (!stack.empty()) {
    Level& top = stack.back();
    const char* name = top.listing.next();
    if (name == nullptr) {
      if (top.listing.error() != 0)
        fail(top.folder->path, source_path(top.folder->path), top.listing.error());
      if (!top.files.empty()) place_files(std::move(top.files));
      stack.pop_back();
      continue;
    }
    const std::string path = join(top.folder->path, name);
    struct stat st {};
    if (fstatat(top.folder->source.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      fail(path, source_path(path), errno);
      continue;
    }
    if (!top.folder->destination && kind_of(st.st_mode) != Kind::folder) {
      note(path, TreeOutcome::failed);
      continue;
    }
    switch (kind_of(st.st_mode)) {
      case Kind::folder: {
        SharedPair sub = enter(top.folder, name, st);
        if (!sub) break;
        Listing listing(sub->source.get());
        stack.push_back({std::move(sub), std::move(listing), {}});
        break;
      }
      case Kind::file:
        top.files.push_back({top.folder, name, st});
        if (top.files.size() == batch) {
          place_files(std::move(top.files));
          top.files.clear();
        }
        break;
      case Kind::link:
        place_link(*top.folder, name, st);
        break;
      case Kind::other:
        note(path, TreeOutcome::skipped, "not a regular file");
        break;
    }
  }
}

void TreeRun::place(const FileJob& job, const FilterSetup& setup) {
  const FolderPair& folder = *job.folder;
  const std::string path = join(folder.path, job.name);
  const char* name = job.name.c_str();
  if (is_temporary_output_name(job.name)) {
    note(path, TreeOutcome::skipped, "an unfinished output of an interrupted run");
    return;
  }
  if (is_server_index(job.name)) {
    note(path, TreeOutcome::skipped, "a mail server's index of the old messages, which it makes again");
    return;
  }
  const int into = folder.destination->get();
  struct stat out_st {};
  const bool out_exists = fstatat(into, name, &out_st, AT_SYMLINK_NOFOLLOW) == 0;
  if (options_.update && out_exists && S_ISREG(out_st.st_mode) &&
      is_newer_or_same(out_st.st_mtim, job.st.st_mtim)) {
    done_ += static_cast<std::uint64_t>(job.st.st_size);
    note(path, TreeOutcome::up_to_date);
    return;
  }
  // The entry may have become a FIFO, a link or another file since it was
  // listed: only the file listed is read.
  const SourceFile source = open_source_file(folder.source.get(), name);
  const Fd in = open_listed(job, path, source, out_exists ? &out_st : nullptr);
  if (in.is_open()) convert_into_place(job, path, in, source.st, setup);
}

Fd TreeRun::open_listed(const FileJob& job, const std::string& path, const SourceFile& source,
                        const struct stat* out_st) {
  if (source.error != 0) {
    fail(path, source_path(path), source.error);
    return Fd();
  }
  if (!source.regular) {
    note(path, TreeOutcome::skipped, "not a regular file");
    return Fd();
  }
  Fd in(source.fd);
  if (id_of(source.st) != id_of(job.st)) {
    fail(path, source_path(path), "changed since it was listed");
    return Fd();
  }
  if (out_st != nullptr && id_of(*out_st) == id_of(source.st)) {
    fail(path, destination_path(path), "input file is output file");
    return Fd();
  }
  return in;
}

void TreeRun::convert_into_place(const FileJob& job, const std::string& path, const Fd& in,
                                 const struct stat& st, const FilterSetup& setup) {
  const FolderPair& folder = *job.folder;
  int error = 0;
  const MailSniff sniff = sniff_mail(in.get(), error);
  if (sniff == MailSniff::unreadable) {
    fail(path, source_path(path), error);
    return;
  }
  const bool copy = sniff == MailSniff::not_mail;
  OutputFile out;
  if (const int e = out.open_in(folder.destination, job.name, 0600); e != 0) {
    fail(path, destination_path(path), e);
    return;
  }
  const std::string leaf = split_path(folder.path).second;
  const bool maildir = !copy && (leaf == "cur" || leaf == "new" || leaf == "tmp");
  ConvertJob convert;
  convert.setup = &setup;
  convert.copy = copy;
  convert.mime = options_.mime;
  // A file's warnings are said under its name; its messages are told to
  // the report.
  PlacedWarnings warned;
  const std::unique_ptr<ReportPage::Input> heard = report_ != nullptr ? report_->input(path) : nullptr;
  BothEvents events(warned, heard.get());
  convert.events = &events;
  FdBytes input(in.get(), [this](std::size_t n) { done_.fetch_add(n, std::memory_order_relaxed); });
  FdWriter file(out.fd());
  MaildirSizes sizes(file);
  const ConvertResult result = convert_stream(input, maildir ? static_cast<OutputDrain&>(sizes) : file, convert);
  if (result.read_error != 0) {
    fail(path, source_path(path), result.read_error);
    return;
  }
  if (result.write_error != 0) {
    fail(path, destination_path(path), result.write_error);
    return;
  }
  // A source that grew or shrank while it was read gives no output: what
  // was read may be cut anywhere.
  struct stat after {};
  if (fstat(in.get(), &after) != 0 || after.st_size != st.st_size ||
      result.stats.bytes_read != static_cast<std::uint64_t>(st.st_size)) {
    fail(path, source_path(path), "changed while read");
    return;
  }
  if (maildir) {
    // A name that gives the message's size gives the new one, which the
    // server checks the file against.
    const std::string renamed =
        with_maildir_sizes(job.name, result.written, result.written + sizes.bare_line_feeds());
    if (renamed != job.name) out.rename_to(renamed);
  }
  if (const int e = out.commit(metadata_of(st)); e != 0) {
    fail(path, destination_path(path), e);
    return;
  }
  TreeItem item;
  item.path = path;
  item.outcome = copy ? TreeOutcome::copied : TreeOutcome::converted;
  item.stats = result.stats;
  item.warnings = warned.take_kept();
  note(std::move(item));
}

void TreeRun::place_link(const FolderPair& folder, const char* name, const struct stat& st) {
  const std::string path = join(folder.path, name);
  std::string target(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
  const ssize_t got = readlinkat(folder.source.get(), name, target.data(), target.size());
  if (got < 0) {
    fail(path, source_path(path), errno);
    return;
  }
  if (static_cast<std::size_t>(got) >= target.size()) {
    fail(path, source_path(path), "changed since it was listed");
    return;
  }
  target.resize(static_cast<std::size_t>(got));
  const int into = folder.destination->get();
  if (options_.update) {
    std::string existing(target.size() + 1, '\0');
    if (readlinkat(into, name, existing.data(), existing.size()) == got &&
        existing.compare(0, target.size(), target) == 0) {
      note(path, TreeOutcome::up_to_date);
      return;
    }
  }
  if (const int error = place_symlink(folder.destination, name, target, metadata_of(st)); error != 0) {
    fail(path, destination_path(path), error);
    return;
  }
  note(path, TreeOutcome::linked);
}

void TreeRun::finish_folder(const FolderPair& folder) {
  if (!folder.destination) return;
  const int fd = folder.destination->get();
  const KeptMetadata m = metadata_of(folder.st);
  if (m.owner) (void)fchown(fd, m.uid, m.gid);
  const timespec times[2] = {m.access, m.modified};
  if (fchmod(fd, m.mode) != 0 || futimens(fd, times) != 0)
    fail(folder.path, destination_path(folder.path), errno);
}

TreeReport TreeRun::report() {
  TreeReport r;
  const std::lock_guard lock(mutex_);
  r.items = std::move(items_);
  std::ranges::sort(r.items, {}, &TreeItem::path);
  std::copy(std::begin(counts_), std::end(counts_), std::begin(r.counts));
  r.stats = stats_;
  return r;
}

// Files on worker threads, each with its own setup: batches wait in a
// queue no longer than the threads can take, so that the walk never runs
// far ahead of the work.
class Workers {
 public:
  Workers(TreeRun& run, unsigned threads, const MakeSetup& make_setup)
      : run_(run), limit_(2 * std::size_t{threads}) {
    for (unsigned t = 0; t < threads; ++t) {
      try {
        threads_.emplace_back([this, setup = make_setup()] { work(*setup); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: those there are do the work
      }
    }
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { finish({}); }

  [[nodiscard]] bool any() const { return !threads_.empty(); }

  // Hands a batch on, waiting while the queue is full; `while_waiting`
  // runs now and then meanwhile.
  void add(std::vector<FileJob> jobs, const std::function<void()>& while_waiting) {
    std::unique_lock lock(mutex_);
    while (queue_.size() >= limit_) {
      changed_.wait_for(lock, std::chrono::milliseconds(50));
      if (while_waiting) {
        lock.unlock();
        while_waiting();
        lock.lock();
      }
    }
    queue_.push_back(std::move(jobs));
    ++unfinished_;
    lock.unlock();
    ready_.notify_one();
  }

  // Waits for every batch to be done, then for the threads to end.
  void finish(const std::function<void()>& while_waiting) {
    {
      std::unique_lock lock(mutex_);
      while (unfinished_ > 0) {
        changed_.wait_for(lock, std::chrono::milliseconds(50));
        if (while_waiting) {
          lock.unlock();
          while_waiting();
          lock.lock();
        }
      }
      closing_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void work(const FilterSetup& setup) {
    for (;;) {
      std::vector<FileJob> jobs;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        jobs = std::move(queue_.front());
        queue_.pop_front();
      }
      changed_.notify_all();
      for (const FileJob& job : jobs) run_.place_file(job, setup);
      // The folders go with the last of their files, before it is counted.
      jobs.clear();
      {
        const std::lock_guard lock(mutex_);
        --unfinished_;
      }
      changed_.notify_all();
    }
  }

  TreeRun& run_;
  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable changed_;  // a batch was taken or done
  std::deque<std::vector<FileJob>> queue_;
  std::size_t unfinished_ = 0;  // batches handed on, not yet done
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

TreeReport convert_tree(const Options& o, unsigned jobs, const MakeSetup& make_setup,
                        const TreeProgress& progress, ReportPage* report) {
  TreeReport refused;
  const std::string source = o.input_path;
  const std::string destination = o.output_path;
  const auto refuse = [&refused](std::string path, std::string why) {
    refused.refused_path = std::move(path);
    refused.refused = std::move(why);
    return refused;
  };
  // The operands are the user's names: a link there is followed, once.
  Fd source_fd(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat source_st {};
  if (!source_fd.is_open() || fstat(source_fd.get(), &source_st) != 0)
    return refuse(source, errno == ENOTDIR ? "not a directory" : std::strerror(errno));
  // The trees may not overlap, whatever the spelling: the destination is
  // looked for above the source and the source above the destination.
  struct stat destination_st {};
  const bool destination_exists = stat(destination.c_str(), &destination_st) == 0;
  if (destination_exists && !S_ISDIR(destination_st.st_mode))
    return refuse(destination, std::strerror(ENOTDIR));
  {
    const Fd nearest(nearest_existing_folder(destination));
    if (nearest.is_open() && is_at_or_below(nearest.get(), id_of(source_st)))
      return refuse(destination, "the destination is inside the source");
    if (destination_exists && is_at_or_below(source_fd.get(), id_of(destination_st)))
      return refuse(destination, "the source is inside the destination");
  }
  SourceCount count;
  count_source(source_fd.get(), source_st, progress.wanted, count);
  // A folder of the destination mounted inside the source.
  if (destination_exists && count.folders.contains(id_of(destination_st)))
    return refuse(destination, "the destination is inside the source");
  if (!destination_exists) {
    // Its parents as mkdir -p makes them, then itself, private until its
    // contents are in.
    const std::string parent = split_path(destination).first;
    for (std::size_t at = 0; at != std::string::npos;) {
      at = parent.find('/', at + 1);
      const std::string made = parent.substr(0, at);
      if (!made.empty()) (void)mkdir(made.c_str(), 0777);
    }
    if (mkdir(destination.c_str(), 0700) != 0 && errno != EEXIST)
      return refuse(destination, std::strerror(errno));
  }
  // Opened once, no link followed where it was made or may have been
  // swapped since it was looked at.
  Fd destination_fd(::open(destination.c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC | (destination_exists ? 0 : O_NOFOLLOW)));
  struct stat opened {};
  if (!destination_fd.is_open() || fstat(destination_fd.get(), &opened) != 0)
    return refuse(destination, std::strerror(errno));
  if (destination_exists && id_of(opened) != id_of(destination_st))
    return refuse(destination, "changed while it was looked at");
  if (count.folders.contains(id_of(opened)))
    return refuse(destination, "the destination is inside the source");
  if (destination_exists && !o.force && !o.update) {
    Listing listing(destination_fd.get());
    if (listing.next() != nullptr)
      return refuse(destination, "exists and is not empty (--update finishes it, --force redoes it)");
  }
  if (destination_exists) (void)remove_leftover_outputs(destination_fd.get());

  if (progress.files_total != nullptr) progress.files_total->store(count.files);
  TreeRun run(o, source, destination, std::move(count.folders), progress.files_written, report);
  const std::unique_ptr<Progress> shown =
      progress.wanted && progress.make ? progress.make(count.bytes) : nullptr;
  const auto show = [&] {
    if (shown) shown->update(run.done().load());
  };
  {
    auto root = std::make_shared<FolderPair>();
    root->run = &run;
    root->source = std::move(source_fd);
    root->destination = std::make_shared<const Fd>(destination_fd.release());
    root->st = source_st;
    const unsigned threads = std::max(1U, jobs);
    std::optional<Workers> workers;
    if (threads > 1) workers.emplace(run, threads, make_setup);
    std::unique_ptr<FilterSetup> own;
    if (!workers || !workers->any()) own = make_setup();
    auto last_shown = std::chrono::steady_clock::now();
    run.walk(std::move(root), [&](std::vector<FileJob> files) {
      if (own) {
        for (const FileJob& job : files) run.place_file(job, *own);
      } else {
        workers->add(std::move(files), show);
      }
      if (const auto now = std::chrono::steady_clock::now(); now - last_shown > std::chrono::milliseconds(50)) {
        last_shown = now;
        show();
      }
    });
    if (workers) workers->finish(show);
  }
  if (shown) shown->finish(run.done().load());
  TreeReport r = run.report();
  r.files_total = count.files;
  return r;
}

}  // namespace ksmend
