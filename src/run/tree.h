#ifndef KSMEND_RUN_TREE_H
#define KSMEND_RUN_TREE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filter/filter.h"
#include "run/options.h"
#include "run/convert.h"
#include "run/parallel.h"

namespace ksmend {

// What happened to one entry of the source tree.
enum class TreeOutcome {
  converted,   // a mail folder, converted
  copied,      // a regular file that is not mail, copied byte for byte
  linked,      // a symbolic link, made again as one
  up_to_date,  // --update: its output was already done
  skipped,     // neither a file, a folder nor a link (a FIFO, a socket, a
               // device), or a temporary output of an interrupted run
  failed,      // it could not be read or written; `message` says why
};

struct TreeItem {
  std::string path;  // relative to the source
  TreeOutcome outcome = TreeOutcome::failed;
  // For a failure: "PATH: reason", PATH the file or folder that failed
  // (empty for an entry of a folder that failed as a whole); for a skipped
  // entry, why.
  std::string message;
};

struct TreeReport {
  // Set when nothing was written: "PATH: reason".
  std::string refused;
  // Every entry but the folders (and a folder that failed), in path order.
  std::vector<TreeItem> items;
  FilterStats stats;  // of the converted files
};

// --recursive SRC DST: every mail folder under SRC (an mbox file, a mail
// message file as Maildir keeps them) converted to the same relative path
// under DST, files on `jobs` threads; every other regular file copied as
// it is, symbolic links made again as links (never followed), folders made
// with all they hold, empty ones too; each copy keeps what cp -p keeps.
// Other entries are skipped without being opened. Each output appears
// whole or not at all. Refuses, before writing anything, trees that
// overlap (by device and inode, however spelt) and a DST that is not
// empty unless --force or --update; refuses each output that is a source
// file. A file that fails is reported and the others go on.
// `make_progress` is given the bytes to read.
[[nodiscard]] TreeReport convert_tree(
    const Options& options, unsigned jobs, const MakeSetup& make_setup,
    const std::function<std::unique_ptr<Progress>(std::uint64_t total)>& make_progress);

}  // namespace ksmend

#endif
