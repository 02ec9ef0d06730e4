/*
 * Keeps bytes on disk until they are replayed into a sink, then empties the file for the next
 * round. Appends write at the descriptor's position while replay reads by offset, and size_ marks
 * the end of the last whole append for both.
 */
#include "run/spill.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "run/fd_io.h"

namespace ksmend {

namespace {

class SpillFile final : public SpillStore {
 public:
  explicit SpillFile(int fd) : fd_(fd) {}
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;
  ~SpillFile() override { (void)::close(fd_); }

  bool append(std::string_view bytes) override {
    if (write_all(fd_, bytes) == 0) {
      size_ += static_cast<off_t>(bytes.size());
      return true;
    }
    // All or nothing: a part written is taken back.
    (void)ftruncate(fd_, size_);
    (void)lseek(fd_, size_, SEEK_SET);
    return false;
  }

  int replay(ByteSink& out) override {
    int error = 0;
    const std::unique_ptr<char[]> block(new char[block_size]);
    for (off_t at = 0; at < size_;) {
      const ssize_t got = read_some_at(fd_, block.get(), block_size, at);
      if (got <= 0) {
        // Nothing read before size_ means the file is shorter than what was appended: an error,
        // not the end.
        error = got < 0 ? errno : EIO;
        break;
      }
      out.append({block.get(), static_cast<std::size_t>(got)});
      at += got;
    }
    (void)ftruncate(fd_, 0);
    (void)lseek(fd_, 0, SEEK_SET);
    // Emptied after a failed read too: what was not replayed by then is gone.
    size_ = 0;
    return error;
  }

 private:
  static constexpr std::size_t block_size = std::size_t{1} << 20;
  int fd_;
  off_t size_ = 0;
};

}  // namespace

std::unique_ptr<SpillStore> make_spill_file() {
  const char* folder = std::getenv("TMPDIR");
  std::string dir = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  // Reached where O_TMPFILE is not defined or the open failed; mkostemp writes the name it chose
  // over the X's.
  if (fd < 0) {
    std::string name = dir + "/.ksmend-held-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    (void)unlink(name.c_str());
  }
  return std::make_unique<SpillFile>(fd);
}

}  // namespace ksmend
