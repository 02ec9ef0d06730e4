#include "run/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <vector>

namespace ksmend {

namespace {

constexpr std::string_view temporary_mark = ".ksmend-";
constexpr std::size_t random_letters = 6;
constexpr std::size_t longest_name = NAME_MAX;

// The temporary files being written, so that a signal can remove them.
// A file is made, or put in place or removed, under `making` held shared,
// so that threads do it side by side; the thread that ends the run holds
// it alone, which waits for those under way and keeps further ones from
// being made or renamed in place. `mutex` guards the entries.
struct Unfinished {
  struct Entry {
    SharedFolder folder;
    std::string name;
  };
  std::shared_mutex making;
  std::mutex mutex;
  std::vector<Entry> entries;
  std::atomic<bool> ending = false;
};

Unfinished& unfinished() {
  static Unfinished u;
  return u;
}

void forget(const Fd& folder, const std::string& name) {
  const std::lock_guard lock(unfinished().mutex);
  auto& entries = unfinished().entries;
  const auto it = std::ranges::find_if(entries, [&](const Unfinished::Entry& e) {
    return e.folder.get() == &folder && e.name == name;
  });
  if (it != entries.end()) entries.erase(it);
}

// ".NAME.ksmend-", NAME cut short where the whole would be too long for a
// file name.
std::string temporary_prefix(std::string_view name) {
  const std::size_t room = longest_name - 1 - temporary_mark.size() - random_letters;
  std::string prefix = ".";
  prefix.append(name.substr(0, room));
  prefix.append(temporary_mark);
  return prefix;
}

bool is_random_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string random_letters_now() {
  static constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string s(random_letters, 'a');
  for (char& c : s) c = letters[random() % letters.size()];
  return s;
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in the folder is still the file open as `fd`: a run that
// cleans leftovers may take a file in the moment before its maker locks
// it, and another may have taken its name since.
bool still_named(int folder, const std::string& name, int fd) {
  struct stat named {};
  struct stat open {};
  return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open) == 0 &&
         same_inode(named, open);
}

// Makes a temporary name beside `name` in the folder with `make` (true
// when it made it; errno EEXIST to try another name) and registers it.
// Returns 0 or errno.
template <typename Make>
int create_temporary(const SharedFolder& folder, std::string_view name, Make make,
                     std::string& made) {
  const std::string prefix = temporary_prefix(name);
  Unfinished& u = unfinished();
  // Asked first, so that a run ending is not kept waiting by new makers.
  if (u.ending) return EINTR;
  const std::shared_lock making(u.making);
  if (u.ending) return EINTR;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix + random_letters_now();
    const int error = make(candidate);
    if (error == 0) {
      made = std::move(candidate);
      const std::lock_guard lock(u.mutex);
      u.entries.push_back({folder, made});
      return 0;
    }
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Renames a registered temporary file over its final name, or removes it
// when `error` is set or the run is ending. Returns 0 or errno.
int put_in_place(const SharedFolder& folder, std::string& temporary, const std::string& name,
                 int error) {
  Unfinished& u = unfinished();
  const std::shared_lock making(u.making);
  const int at = folder->get();
  if (error == 0 && !u.ending && renameat(at, temporary.c_str(), at, name.c_str()) != 0)
    error = errno;
  if (error != 0 || u.ending) (void)unlinkat(at, temporary.c_str(), 0);
  forget(*folder, temporary);
  temporary.clear();
  return error;
}

SharedFolder shared(int fd) { return std::make_shared<const Fd>(fd); }

}  // namespace

SharedFolder open_folder(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  error = fd < 0 ? errno : 0;
  return fd < 0 ? nullptr : shared(fd);
}

KeptMetadata metadata_of(const struct stat& source) {
  static const uid_t user = geteuid();
  static const gid_t group = getegid();
  KeptMetadata m;
  m.mode = source.st_mode & 01777;
  m.times = true;
  m.access = source.st_atim;
  m.modified = source.st_mtim;
  // A file is made with the process's own owner and group: only root can
  // give it others.
  m.owner = user == 0 && (source.st_uid != user || source.st_gid != group);
  m.uid = source.st_uid;
  m.gid = source.st_gid;
  return m;
}

std::pair<std::string, std::string> split_path(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  return {slash == 0 ? std::string("/") : std::string(path.substr(0, slash)),
          std::string(path.substr(slash + 1))};
}

bool is_temporary_output_name(std::string_view name) {
  if (name.size() < 2 + temporary_mark.size() + random_letters || name.front() != '.') return false;
  const std::string_view tail = name.substr(name.size() - random_letters);
  const std::string_view mark =
      name.substr(name.size() - random_letters - temporary_mark.size(), temporary_mark.size());
  return mark == temporary_mark && std::ranges::all_of(tail, is_random_letter);
}

std::size_t remove_leftover_outputs(int folder, std::optional<std::string_view> only_for) {
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return 0;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listing), closedir);
  if (!dir) {
    (void)::close(listing);
    return 0;
  }
  const std::string prefix = only_for ? temporary_prefix(*only_for) : std::string();
  std::vector<std::string> found;
  while (const dirent* e = readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (!is_temporary_output_name(name)) continue;
    if (only_for && (name.size() != prefix.size() + random_letters || !name.starts_with(prefix)))
      continue;
    found.emplace_back(name);
  }
  std::size_t removed = 0;
  for (const std::string& name : found) {
    // A run that writes it holds it locked: only what none holds is left.
    const Fd file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file.is_open() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (still_named(folder, name, file.get()) && unlinkat(folder, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

std::size_t remove_leftover_outputs(const std::string& folder,
                                    std::optional<std::string_view> only_for) {
  const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.is_open() ? remove_leftover_outputs(fd.get(), only_for) : 0;
}

int OutputFile::make_temporary(mode_t mode) {
  return create_temporary(folder_, name_, [&](const std::string& candidate) {
    fd_.reset(openat(folder_->get(), candidate.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd_.is_open()) return errno;
    // Locked while it is written, so that a run that cleans leftovers
    // leaves it; one that took it before the lock gets a new name.
    if (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0 || !still_named(folder_->get(), candidate, fd_.get())) {
      fd_.reset();
      return EEXIST;
    }
    return 0;
  }, temporary_);
}

int OutputFile::open(const std::string& path, mode_t new_mode) {
  discard();
  kept_.reset();
  refusal_ = {};
  std::string final_path = path;
  struct stat st {};
  bool exists = lstat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists && S_ISLNK(st.st_mode)) {
    // Through a link to a regular file, the file it names is replaced; a
    // link to nothing is no file to replace, and writing through it would
    // make one wherever it points.
    if (stat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      refusal_ = "not writing through a symbolic link to nothing";
      return output_refused;
    }
    if (S_ISREG(st.st_mode)) {
      const std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), free);
      if (!real) return errno;
      final_path = real.get();
    }
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a FIFO, /dev/null: written as it is.
    fd_.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    return fd_.is_open() ? 0 : errno;
  }
  const auto [folder, name] = split_path(final_path);
  int error = 0;
  folder_ = open_folder(folder, error);
  if (!folder_) return error;
  name_ = name;
  (void)remove_leftover_outputs(folder_->get(), name_);
  if (exists) {
    // A file the user may not write stays so: it is not replaced behind
    // its permissions' back.
    if (access(final_path.c_str(), W_OK) != 0) return errno;
    kept_ = KeptMetadata{.mode = st.st_mode & 01777, .owner = geteuid() == 0,
                         .uid = st.st_uid, .gid = st.st_gid};
  }
  return make_temporary(exists ? 0600 : new_mode);
}

int OutputFile::open_in(SharedFolder folder, std::string name, mode_t new_mode) {
  discard();
  kept_.reset();
  refusal_ = {};
  folder_ = std::move(folder);
  name_ = std::move(name);
  return make_temporary(new_mode);
}

int OutputFile::commit(const std::optional<KeptMetadata>& keep) {
  if (!fd_.is_open()) return EBADF;
  int error = 0;
  const std::optional<KeptMetadata>& m = keep ? keep : kept_;
  if (m && is_temporary()) {
    // A failed change of owner is no failure: cp -p goes on without it.
    // The mode is set after the owner, which clears set-user-ID bits.
    if (m->owner) (void)fchown(fd_.get(), m->uid, m->gid);
    if (fchmod(fd_.get(), m->mode) != 0) error = errno;
    if (m->times) {
      const timespec times[2] = {m->access, m->modified};
      if (error == 0 && futimens(fd_.get(), times) != 0) error = errno;
    }
  }
  if (!is_temporary()) {
    // Closing is where a file system may report a failed write.
    if (::close(fd_.release()) != 0 && error == 0) error = errno;
    return error;
  }
  // Closing is where a file system may report a failed write; the lock,
  // held by a second descriptor of the file, stays until the name is in
  // place.
  const Fd lock(fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (::close(fd_.release()) != 0 && error == 0) error = errno;
  return put_in_place(folder_, temporary_, name_, error);
}

int place_symlink(const SharedFolder& folder, const std::string& name, const std::string& target,
                  const KeptMetadata& keep) {
  std::string temporary;
  if (const int error = create_temporary(folder, name, [&](const std::string& candidate) {
        return symlinkat(target.c_str(), folder->get(), candidate.c_str()) == 0 ? 0 : errno;
      }, temporary); error != 0)
    return error;
  int error = 0;
  if (keep.owner)
    (void)fchownat(folder->get(), temporary.c_str(), keep.uid, keep.gid, AT_SYMLINK_NOFOLLOW);
  if (keep.times) {
    const timespec times[2] = {keep.access, keep.modified};
    if (utimensat(folder->get(), temporary.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) error = errno;
  }
  return put_in_place(folder, temporary, name, error);
}

void OutputFile::discard() {
  fd_.reset();
  if (!is_temporary()) return;
  Unfinished& u = unfinished();
  const std::shared_lock making(u.making);
  (void)unlinkat(folder_->get(), temporary_.c_str(), 0);
  forget(*folder_, temporary_);
  temporary_.clear();
}

void remove_unfinished_outputs() {
  Unfinished& u = unfinished();
  u.ending = true;
  u.making.lock();  // held until the process ends
  const std::lock_guard lock(u.mutex);
  for (const Unfinished::Entry& e : u.entries) (void)unlinkat(e.folder->get(), e.name.c_str(), 0);
  u.entries.clear();
}

}  // namespace ksmend
