#ifndef KSMEND_RUN_OUTPUT_FILE_H
#define KSMEND_RUN_OUTPUT_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "run/fd_io.h"

namespace ksmend {

// An open folder shared by the outputs made in it, which reach it by its
// descriptor alone: no name of it is looked up again, so that no swap of
// a name for a link can send an output elsewhere.
using SharedFolder = std::shared_ptr<const Fd>;

// Opens a folder by the path a user gave (a link there is the user's
// choice), to make outputs in it.
[[nodiscard]] SharedFolder open_folder(const std::string& path, int& error);

// What a copy keeps of its source: permission bits, times and, when the
// process may give files away, owner and group.
struct KeptMetadata {
  mode_t mode = 0;
  bool times = false;  // set the access and modification times too
  timespec access{};
  timespec modified{};
  bool owner = false;  // set uid and gid too
  uid_t uid = 0;
  gid_t gid = 0;
};

// What a copy of `source` keeps (cp -p): the permission bits without
// set-user-ID and set-group-ID, the times, and the owner when run as root.
[[nodiscard]] KeptMetadata metadata_of(const struct stat& source);

// --update's test: an output modified at or after its source's time is done
// (as cp -u and rsync -u judge).
[[nodiscard]] inline bool is_newer_or_same(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// open() refused the output for a reason of its own, which refusal() says.
constexpr int output_refused = -1;

// A named output that appears whole or not at all. A regular file or a
// new name is written to a temporary file beside it (".NAME.ksmend-XXXXXX"),
// locked while it is written, and renamed over the name by commit(); until
// then the name keeps what it held. A replaced file never keeps set-user-ID
// or set-group-ID. An output that is neither committed nor kept is
// removed when the object goes, and by remove_unfinished_outputs() when a
// signal ends the run.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // An output the user named: a symbolic link to a regular file is
  // followed, and the temporary file made beside the file it names (the
  // leftovers of an earlier run there are removed first); a link to
  // nothing is refused, as cp(1) does; anything else that exists under the
  // name (a device, a FIFO, /dev/null) is opened and written as it is. A
  // new file gets `new_mode` (less the umask); a regular file that exists
  // keeps its permission bits and, for root, its owner. Returns 0, the
  // errno of the failure, or output_refused.
  int open(const std::string& path, mode_t new_mode);
  // A file of a tree: `name` in `folder`, replacing whatever stands under
  // the name and following no link.
  int open_in(SharedFolder folder, std::string name, mode_t new_mode);

  [[nodiscard]] int fd() const { return fd_.get(); }
  // Whether the output goes to a temporary file first.
  [[nodiscard]] bool is_temporary() const { return !temporary_.empty(); }
  // Why open() refused the output.
  [[nodiscard]] std::string_view refusal() const { return refusal_; }

  // The name the output goes under, in the same folder, when it is known
  // only once it is written (a Maildir name that gives its size).
  void rename_to(std::string name) { name_ = std::move(name); }

  // The output is whole: its metadata set (`keep`, or what open() chose),
  // closed, and put under its name. Returns 0 or the errno of the step
  // that failed; the temporary file is removed then.
  int commit(const std::optional<KeptMetadata>& keep = std::nullopt);

  // Closes the output and removes the temporary file, if any.
  void discard();

 private:
  int make_temporary(mode_t mode);

  SharedFolder folder_;
  std::string name_;       // the final name in folder_
  std::string temporary_;  // empty when written in place
  Fd fd_;
  std::optional<KeptMetadata> kept_;  // an existing file's own
  std::string_view refusal_;
};

// Makes `name` in `folder` a symbolic link to `target` with the metadata
// of a link `keep` describes, through a temporary link renamed over the
// name. Returns 0 or errno.
int place_symlink(const SharedFolder& folder, const std::string& name, const std::string& target,
                  const KeptMetadata& keep);

// Whether a file name is that of a temporary output (".NAME.ksmend-XXXXXX").
[[nodiscard]] bool is_temporary_output_name(std::string_view name);

// Removes the temporary outputs that a run ended by SIGKILL or a crash left
// in the folder (those of `only_for` alone when it is given): only those
// that no run holds locked, being written. Returns how many were removed.
std::size_t remove_leftover_outputs(int folder,
                                    std::optional<std::string_view> only_for = std::nullopt);
std::size_t remove_leftover_outputs(const std::string& folder,
                                    std::optional<std::string_view> only_for = std::nullopt);

// Removes every temporary output being written, and keeps any more from
// being made or renamed in place: for a run that a signal ends. Returns
// with the outputs held, so call it from the thread that then ends the
// process.
void remove_unfinished_outputs();

// Splits a path into its folder ("." for none) and its last name.
[[nodiscard]] std::pair<std::string, std::string> split_path(std::string_view path);

}  // namespace ksmend

#endif
