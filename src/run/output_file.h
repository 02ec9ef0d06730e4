#ifndef KSMEND_RUN_OUTPUT_FILE_H
#define KSMEND_RUN_OUTPUT_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace ksmend {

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

// A named output that appears whole or not at all. A regular file or a
// new name is written to a temporary file beside it (".NAME.ksmend-XXXXXX")
// and renamed over the name by commit(); until then the name keeps what it
// held. Anything else that exists under the name (a device, a FIFO,
// /dev/null) is opened and written as it is. An output that is neither
// committed nor kept is removed when the object goes, and by
// remove_unfinished_outputs() when a signal ends the run.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // How the name is treated: a single output follows a symbolic link to
  // the file it names and writes a device as it is; a copy in a tree
  // replaces whatever stands under its name and follows no link.
  enum class Placement { single, replace };

  // Opens the output `path`. A new file gets `new_mode` (less the umask);
  // a regular file that exists keeps its permission bits and, for root,
  // its owner. Returns 0 or the errno of the failure.
  int open(std::string path, mode_t new_mode, Placement placement = Placement::single);

  [[nodiscard]] int fd() const { return fd_; }
  // Whether the output goes to a temporary file first.
  [[nodiscard]] bool is_temporary() const { return !temporary_.empty(); }

  // The output is whole: its metadata set (`keep`, or what open() chose),
  // closed, and put under its name. Returns 0 or the errno of the step
  // that failed; the temporary file is removed then.
  int commit(const std::optional<KeptMetadata>& keep = std::nullopt);

  // Closes the output and removes the temporary file, if any.
  void discard();

  // The name the output goes under, in the same folder, when it is known
  // only once it is written (a Maildir name that gives its size).
  void rename_to(std::string path) { path_ = std::move(path); }

 private:
  std::string path_;       // the final name, symbolic links resolved
  std::string temporary_;  // empty when written in place
  int fd_ = -1;
  std::optional<KeptMetadata> kept_;  // an existing file's own
};

// Makes `path` a symbolic link to `target` with the metadata of a link
// `keep` describes, through a temporary link renamed over the name.
// Returns 0 or errno.
int place_symlink(const std::string& path, const std::string& target, const KeptMetadata& keep);

// Whether a file name is that of a temporary output (".NAME.ksmend-XXXXXX").
[[nodiscard]] bool is_temporary_output_name(std::string_view name);

// Removes the temporary outputs that a run ended by SIGKILL or a crash left
// in `folder` (those of `only_for` alone when it is given). Returns how
// many were removed.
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
