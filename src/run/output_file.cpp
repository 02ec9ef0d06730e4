#include "run/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace ksmend {

namespace {

constexpr std::string_view temporary_mark = ".ksmend-";
constexpr std::size_t random_letters = 6;
constexpr std::size_t longest_name = NAME_MAX;

// The temporary files being written, so that a signal can remove them.
// Held by the thread that ends the run, it keeps further ones from being
// made or renamed in place.
struct Unfinished {
  std::mutex mutex;
  std::vector<std::string> paths;
  bool ending = false;
};

Unfinished& unfinished() {
  static Unfinished u;
  return u;
}

void forget(const std::string& path) {
  auto& paths = unfinished().paths;
  const auto it = std::ranges::find(paths, path);
  if (it != paths.end()) paths.erase(it);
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

// Makes a temporary name beside `path` with `make` (true when it made it;
// errno EEXIST to try another name) and registers it. Returns 0 or errno.
template <typename Make>
int create_temporary(const std::string& path, Make make, std::string& made) {
  const auto [folder, name] = split_path(path);
  const std::string prefix = folder + "/" + temporary_prefix(name);
  Unfinished& u = unfinished();
  const std::lock_guard lock(u.mutex);
  if (u.ending) return EINTR;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix + random_letters_now();
    if (make(candidate)) {
      made = std::move(candidate);
      u.paths.push_back(made);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Renames a registered temporary file over its final name, or removes it
// when `error` is set or the run is ending. Returns 0 or errno.
int put_in_place(std::string& temporary, const std::string& path, int error) {
  Unfinished& u = unfinished();
  const std::lock_guard lock(u.mutex);
  if (error == 0 && !u.ending && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0 || u.ending) (void)unlink(temporary.c_str());
  forget(temporary);
  temporary.clear();
  return error;
}

}  // namespace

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

std::size_t remove_leftover_outputs(const std::string& folder,
                                    std::optional<std::string_view> only_for) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return 0;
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
    struct stat st {};
    std::string path = folder;
    path.append("/").append(name);
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0)
      ++removed;
  }
  return removed;
}

int OutputFile::open(std::string path, mode_t new_mode, Placement placement) {
  discard();
  path_ = std::move(path);
  kept_.reset();
  struct stat st {};
  bool exists = false;
  if (placement == Placement::single) {
    exists = lstat(path_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return errno;
  }
  bool in_place = exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
  if (exists && S_ISLNK(st.st_mode)) {
    // Through a link to a regular file, the file it names is replaced;
    // a link to nothing yet, or to a device, is written through.
    if (stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      const std::unique_ptr<char, void (*)(void*)> real(realpath(path_.c_str(), nullptr), free);
      if (!real) return errno;
      path_ = real.get();
    } else {
      in_place = true;
    }
  }
  if (in_place) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    return fd_ < 0 ? errno : 0;
  }
  if (exists) {
    // A file the user may not write stays so: it is not replaced behind
    // its permissions' back.
    if (access(path_.c_str(), W_OK) != 0) return errno;
    kept_ = KeptMetadata{.mode = st.st_mode & 07777, .owner = geteuid() == 0,
                         .uid = st.st_uid, .gid = st.st_gid};
  }
  return create_temporary(path_, [&](const std::string& candidate) {
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                 exists ? 0600 : new_mode);
    return fd_ >= 0;
  }, temporary_);
}

int OutputFile::commit(const std::optional<KeptMetadata>& keep) {
  if (fd_ < 0) return EBADF;
  int error = 0;
  const std::optional<KeptMetadata>& m = keep ? keep : kept_;
  if (m && is_temporary()) {
    // A failed change of owner is no failure: cp -p goes on without it.
    if (m->owner) (void)fchown(fd_, m->uid, m->gid);
    if (fchmod(fd_, m->mode) != 0) error = errno;
    if (m->times) {
      const timespec times[2] = {m->access, m->modified};
      if (error == 0 && futimens(fd_, times) != 0) error = errno;
    }
  }
  // Closing is where a file system may report a failed write.
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (!is_temporary()) return error;
  return put_in_place(temporary_, path_, error);
}

int place_symlink(const std::string& path, const std::string& target, const KeptMetadata& keep) {
  std::string temporary;
  if (const int error = create_temporary(path, [&](const std::string& candidate) {
        return symlink(target.c_str(), candidate.c_str()) == 0;
      }, temporary); error != 0)
    return error;
  int error = 0;
  if (keep.owner) (void)lchown(temporary.c_str(), keep.uid, keep.gid);
  if (keep.times) {
    const timespec times[2] = {keep.access, keep.modified};
    if (utimensat(AT_FDCWD, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) error = errno;
  }
  return put_in_place(temporary, path, error);
}

void OutputFile::discard() {
  if (fd_ >= 0) (void)::close(fd_);
  fd_ = -1;
  if (!is_temporary()) return;
  Unfinished& u = unfinished();
  const std::lock_guard lock(u.mutex);
  (void)unlink(temporary_.c_str());
  forget(temporary_);
  temporary_.clear();
}

void remove_unfinished_outputs() {
  Unfinished& u = unfinished();
  u.mutex.lock();  // held until the process ends
  u.ending = true;
  for (const std::string& path : u.paths) (void)unlink(path.c_str());
  u.paths.clear();
}

}  // namespace ksmend
