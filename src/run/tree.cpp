#include "run/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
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

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) (void)::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) (void)::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Whether the folder open as `folder`, or one above it on the way to the
// root, is `target`. The way up is the physical one (".."), so a bind
// mount or a symbolic link in the spelling changes nothing.
bool is_at_or_below(int folder, FileId target) {
  Fd current(openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int depth = 0; current.get() >= 0 && depth < 4096; ++depth) {
    struct stat here {};
    if (fstat(current.get(), &here) != 0) return false;
    if (id_of(here) == target) return true;
    Fd parent(openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat up {};
    if (parent.get() < 0 || fstat(parent.get(), &up) != 0 || id_of(up) == id_of(here)) return false;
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

std::string join(const std::string& base, const std::string& relative) {
  if (relative.empty()) return base;
  if (base.empty()) return relative;
  if (!base.empty() && base.back() == '/') return base + relative;
  return base + "/" + relative;
}

std::string failure(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

enum class Kind { folder, file, link, other };

struct Entry {
  std::string path;  // relative to the source; empty for the source itself
  Kind kind = Kind::other;
  struct stat st {};
  std::size_t parent = 0;  // the index of its folder
  bool failed = false;
  std::string message;
};

Kind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return Kind::folder;
  if (S_ISREG(mode)) return Kind::file;
  if (S_ISLNK(mode)) return Kind::link;
  return Kind::other;
}

// Every entry of the source, the source first, then in path order (a
// folder before what it holds). A folder that cannot be read is marked
// failed, and the walk goes on.
std::vector<Entry> list_source(int root, const struct stat& root_st, const std::string& source) {
  std::vector<Entry> entries;
  Entry top;
  top.kind = Kind::folder;
  top.st = root_st;
  entries.push_back(std::move(top));
  std::vector<std::size_t> to_list = {0};
  while (!to_list.empty()) {
    const std::size_t index = to_list.back();
    to_list.pop_back();
    const std::string relative = entries[index].path;
    const int fd = relative.empty()
                       ? openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : openat(root, relative.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      const int error = errno;
      if (fd >= 0) (void)::close(fd);
      entries[index].failed = true;
      entries[index].message = failure(join(source, relative), error);
      continue;
    }
    for (;;) {
      errno = 0;
      const dirent* e = readdir(dir);
      if (e == nullptr) {
        if (errno != 0) {
          entries[index].failed = true;
          entries[index].message = failure(join(source, relative), errno);
        }
        break;
      }
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      Entry child;
      child.path = join(relative, std::string(name));
      child.parent = index;
      if (fstatat(dirfd(dir), e->d_name, &child.st, AT_SYMLINK_NOFOLLOW) != 0) {
        child.failed = true;
        child.message = failure(join(source, child.path), errno);
      } else {
        child.kind = kind_of(child.st.st_mode);
      }
      entries.push_back(std::move(child));
      if (entries.back().kind == Kind::folder && !entries.back().failed)
        to_list.push_back(entries.size() - 1);
    }
    closedir(dir);
  }
  // Path order, the parents' indices following their folders.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::ranges::sort(order, {}, [&entries](std::size_t k) -> const std::string& { return entries[k].path; });
  std::vector<std::size_t> where(entries.size());
  for (std::size_t k = 0; k < order.size(); ++k) where[order[k]] = k;
  std::vector<Entry> sorted;
  sorted.reserve(entries.size());
  for (const std::size_t k : order) {
    sorted.push_back(std::move(entries[k]));
    sorted.back().parent = where[sorted.back().parent];
  }
  return sorted;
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

// Whether a file is a message of a Maildir, whose name may carry its size.
bool is_maildir_message(std::string_view relative) {
  const auto [folder, name] = split_path(relative);
  const std::string_view last = split_path(folder).second;
  return folder != "." && (last == "cur" || last == "new" || last == "tmp");
}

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

bool is_newer_or_same(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// One run over a tree: what is shared by the threads.
class TreeRun {
 public:
  TreeRun(const Options& o, std::string source, std::string destination, std::vector<Entry> entries,
          std::unordered_set<FileId, FileIdHash> sources)
      : options_(o),
        source_(std::move(source)),
        destination_(std::move(destination)),
        entries_(std::move(entries)),
        sources_(std::move(sources)),
        items_(entries_.size()) {}

  // Makes the folders of the destination; a folder that cannot be made,
  // or that stands where a source folder is, fails with all it holds.
  void make_folders();
  // Converts, copies or links entry `k`.
  void place(std::size_t k, const FilterSetup& setup);
  // Folders get their permission bits and times after their contents.
  void finish_folders();
  [[nodiscard]] TreeReport report(FilterStats stats);

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] std::atomic<std::uint64_t>& done() { return done_; }
  [[nodiscard]] FilterStats& stats_of(std::size_t k) { return stats_[k]; }
  void prepare_stats() { stats_.resize(entries_.size()); }

 private:
  void fail(std::size_t k, std::string message) {
    items_[k].outcome = TreeOutcome::failed;
    items_[k].message = std::move(message);
  }
  void place_file(std::size_t k, const FilterSetup& setup);
  void place_link(std::size_t k);
  [[nodiscard]] std::string source_path(std::size_t k) const { return join(source_, entries_[k].path); }
  [[nodiscard]] std::string destination_path(std::size_t k) const {
    return join(destination_, entries_[k].path);
  }

  const Options& options_;
  std::string source_;
  std::string destination_;
  std::vector<Entry> entries_;
  std::unordered_set<FileId, FileIdHash> sources_;
  std::vector<TreeItem> items_;
  std::vector<FilterStats> stats_;
  std::atomic<std::uint64_t> done_{0};
};

void TreeRun::make_folders() {
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    Entry& e = entries_[k];
    items_[k].path = e.path;
    if (e.failed) {
      fail(k, e.message);
      continue;
    }
    if (k > 0 && entries_[e.parent].failed) {
      e.failed = true;
      fail(k, {});
      continue;
    }
    if (e.kind != Kind::folder) continue;
    const std::string path = destination_path(k);
    // Made private until its contents are in: its own bits come last.
    if (mkdir(path.c_str(), 0700) == 0) continue;
    int error = errno;
    struct stat st {};
    if (error == EEXIST && lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode) && !sources_.contains(id_of(st))) {
        remove_leftover_outputs(path);
        continue;
      }
      if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) {
        // A link is never followed out of the destination, nor a folder
        // of the source written into.
        e.failed = true;
        fail(k, path + (S_ISLNK(st.st_mode) ? ": a symbolic link where a folder goes"
                                             : ": is a source folder"));
        continue;
      }
      error = ENOTDIR;
    }
    e.failed = true;
    fail(k, failure(path, error));
  }
}

void TreeRun::place(std::size_t k, const FilterSetup& setup) {
  const Entry& e = entries_[k];
  if (e.failed) return;
  switch (e.kind) {
    case Kind::folder:
      return;
    case Kind::file:
      // A temporary output that an interrupted run left in the source.
      if (is_temporary_output_name(split_path(e.path).second)) {
        items_[k].outcome = TreeOutcome::skipped;
        items_[k].message = "an unfinished output of an interrupted run";
        return;
      }
      if (is_server_index(split_path(e.path).second)) {
        items_[k].outcome = TreeOutcome::skipped;
        items_[k].message = "a mail server's index of the old messages, which it makes again";
        return;
      }
      place_file(k, setup);
      return;
    case Kind::link:
      place_link(k);
      return;
    case Kind::other:
      items_[k].outcome = TreeOutcome::skipped;
      items_[k].message = "not a regular file";
      return;
  }
}

void TreeRun::place_file(std::size_t k, const FilterSetup& setup) {
  const Entry& e = entries_[k];
  const std::string in_path = source_path(k);
  const std::string out_path = destination_path(k);
  struct stat out_st {};
  // An output that is a source file, by a hard link, a symbolic link or
  // a mount, is never written.
  const bool out_exists = stat(out_path.c_str(), &out_st) == 0;
  if (out_exists && sources_.contains(id_of(out_st))) {
    fail(k, out_path + ": input file is output file");
    return;
  }
  struct stat out_lst {};
  if (options_.update && out_exists && lstat(out_path.c_str(), &out_lst) == 0 &&
      S_ISREG(out_lst.st_mode) && is_newer_or_same(out_lst.st_mtim, e.st.st_mtim)) {
    items_[k].outcome = TreeOutcome::up_to_date;
    done_ += static_cast<std::uint64_t>(e.st.st_size);
    return;
  }
  // The entry may have become a FIFO or a link since it was listed.
  const SourceFile source = open_source_file(in_path.c_str());
  if (source.error != 0) {
    fail(k, failure(in_path, source.error));
    return;
  }
  if (!source.regular) {
    items_[k].outcome = TreeOutcome::skipped;
    items_[k].message = "not a regular file";
    return;
  }
  const Fd in(source.fd);
  const struct stat& in_st = source.st;
  const bool copy = !looks_like_mail(in.get());
  OutputFile out;
  if (const int error = out.open(out_path, 0600, OutputFile::Placement::replace); error != 0) {
    fail(k, failure(out_path, error));
    return;
  }
  ConvertJob job;
  job.setup = &setup;
  job.copy = copy;
  job.mime = options_.mime;
  const bool sized = !copy && is_maildir_message(e.path);
  job.count_line_feeds = sized;
  job.on_read = [this](std::size_t n) { done_.fetch_add(n, std::memory_order_relaxed); };
  const ConvertResult result = convert_stream(in.get(), out.fd(), job);
  if (result.read_error != 0) {
    fail(k, failure(in_path, result.read_error));
    return;
  }
  if (result.write_error != 0) {
    fail(k, failure(out_path, result.write_error));
    return;
  }
  if (sized) {
    // A name that gives the message's size gives the new one, which the
    // server checks the file against.
    const auto [folder, name] = split_path(out_path);
    const std::string renamed =
        with_maildir_sizes(name, result.written, result.written + result.bare_line_feeds);
    if (renamed != name) out.rename_to(folder + "/" + renamed);
  }
  if (const int error = out.commit(metadata_of(in_st)); error != 0) {
    fail(k, failure(out_path, error));
    return;
  }
  stats_[k] = result.stats;
  items_[k].outcome = copy ? TreeOutcome::copied : TreeOutcome::converted;
}

void TreeRun::place_link(std::size_t k) {
  const Entry& e = entries_[k];
  const std::string in_path = source_path(k);
  const std::string out_path = destination_path(k);
  std::string target(static_cast<std::size_t>(std::max<off_t>(e.st.st_size, 0)) + 1, '\0');
  const ssize_t got = readlink(in_path.c_str(), target.data(), target.size());
  if (got < 0) {
    fail(k, failure(in_path, errno));
    return;
  }
  if (static_cast<std::size_t>(got) >= target.size()) {
    fail(k, failure(in_path, ENAMETOOLONG));  // it changed since it was listed
    return;
  }
  target.resize(static_cast<std::size_t>(got));
  if (options_.update) {
    std::string existing(target.size() + 1, '\0');
    if (readlink(out_path.c_str(), existing.data(), existing.size()) == got &&
        existing.compare(0, target.size(), target) == 0) {
      items_[k].outcome = TreeOutcome::up_to_date;
      return;
    }
  }
  struct stat out_st {};
  if (lstat(out_path.c_str(), &out_st) == 0 && sources_.contains(id_of(out_st))) {
    fail(k, out_path + ": input file is output file");
    return;
  }
  if (const int error = place_symlink(out_path, target, metadata_of(e.st)); error != 0) {
    fail(k, failure(out_path, error));
    return;
  }
  items_[k].outcome = TreeOutcome::linked;
}

void TreeRun::finish_folders() {
  for (std::size_t k = entries_.size(); k-- > 0;) {
    const Entry& e = entries_[k];
    if (e.kind != Kind::folder || e.failed) continue;
    const std::string path = destination_path(k);
    const KeptMetadata m = metadata_of(e.st);
    if (m.owner) (void)lchown(path.c_str(), m.uid, m.gid);
    const timespec times[2] = {m.access, m.modified};
    if (chmod(path.c_str(), m.mode) != 0 ||
        utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      fail(k, failure(path, errno));
  }
}

TreeReport TreeRun::report(FilterStats stats) {
  TreeReport r;
  for (const FilterStats& s : stats_) stats += s;
  r.stats = stats;
  for (std::size_t k = 1; k < entries_.size(); ++k) {
    const bool folder = entries_[k].kind == Kind::folder;
    if (folder && items_[k].outcome != TreeOutcome::failed) continue;
    if (folder && items_[k].message.empty()) continue;
    r.items.push_back(std::move(items_[k]));
  }
  // The source itself can fail as a folder (its bits or times).
  if (!items_.empty() && !items_[0].message.empty()) r.items.insert(r.items.begin(), items_[0]);
  return r;
}

}  // namespace

TreeReport convert_tree(
    const Options& o, unsigned jobs, const MakeSetup& make_setup,
    const std::function<std::unique_ptr<Progress>(std::uint64_t total)>& make_progress) {
  TreeReport refused;
  const std::string source = o.input_path;
  const std::string destination = o.output_path;
  Fd source_fd(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat source_st {};
  if (source_fd.get() < 0 || fstat(source_fd.get(), &source_st) != 0) {
    refused.refused = errno == ENOTDIR ? source + ": not a directory" : failure(source, errno);
    return refused;
  }
  // The trees may not overlap, whatever the spelling: the destination is
  // looked for above the source and the source above the destination.
  struct stat destination_st {};
  const bool destination_exists = stat(destination.c_str(), &destination_st) == 0;
  if (destination_exists && !S_ISDIR(destination_st.st_mode)) {
    refused.refused = failure(destination, ENOTDIR);
    return refused;
  }
  {
    const Fd nearest(nearest_existing_folder(destination));
    if (nearest.get() >= 0 && is_at_or_below(nearest.get(), id_of(source_st))) {
      refused.refused = destination + ": the destination is inside the source";
      return refused;
    }
    if (destination_exists && is_at_or_below(source_fd.get(), id_of(destination_st))) {
      refused.refused = destination + ": the source is inside the destination";
      return refused;
    }
  }

  std::vector<Entry> entries = list_source(source_fd.get(), source_st, source);
  std::unordered_set<FileId, FileIdHash> sources;
  std::uint64_t total = 0;
  for (const Entry& e : entries) {
    if (e.failed || (e.kind != Kind::folder && e.kind != Kind::file)) continue;
    sources.insert(id_of(e.st));
    if (e.kind == Kind::file) total += static_cast<std::uint64_t>(e.st.st_size);
  }
  // A folder of the destination mounted inside the source.
  if (destination_exists && sources.contains(id_of(destination_st))) {
    refused.refused = destination + ": the destination is inside the source";
    return refused;
  }
  if (destination_exists && !o.force && !o.update) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(destination.c_str()), closedir);
    bool empty = true;
    while (dir && empty) {
      const dirent* e = readdir(dir.get());
      if (e == nullptr) break;
      const std::string_view name = e->d_name;
      empty = name == "." || name == "..";
    }
    if (!empty) {
      refused.refused = destination + ": exists and is not empty (--update finishes it, --force redoes it)";
      return refused;
    }
  }
  if (!destination_exists) {
    // Its parents as mkdir -p makes them; the destination itself is made
    // with the other folders.
    const std::string parent = split_path(destination).first;
    std::string made;
    for (std::size_t at = 0; at != std::string::npos;) {
      at = parent.find('/', at + 1);
      made = parent.substr(0, at);
      if (!made.empty()) (void)mkdir(made.c_str(), 0777);
    }
  }

  TreeRun run(o, source, destination, std::move(entries), std::move(sources));
  run.make_folders();
  run.prepare_stats();
  std::atomic<std::size_t> next{0};
  std::atomic<unsigned> running{0};
  std::vector<std::thread> workers;
  const unsigned threads = std::max(1U, std::min<unsigned>(jobs, static_cast<unsigned>(run.size())));
  const auto place_all = [&](const FilterSetup& setup) {
    for (std::size_t k = next++; k < run.size(); k = next++) run.place(k, setup);
  };
  for (unsigned t = 0; t < threads; ++t) {
    ++running;
    try {
      workers.emplace_back([&, setup = make_setup()] {
        place_all(*setup);
        --running;
      });
    } catch (const std::system_error&) {
      // No more threads to be had (a limit on processes): those there are
      // do the work, or this one alone.
      --running;
      break;
    }
  }
  if (workers.empty()) place_all(*make_setup());
  const std::unique_ptr<Progress> progress = make_progress ? make_progress(total) : nullptr;
  while (running.load() > 0) {
    if (progress) progress->update(run.done().load());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (std::thread& t : workers) t.join();
  if (progress) progress->finish(run.done().load());
  run.finish_folders();
  return run.report({});
}

}  // namespace ksmend
