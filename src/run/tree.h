#ifndef KSMEND_RUN_TREE_H
#define KSMEND_RUN_TREE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/events.h"
#include "common/stats.h"
#include "report/report_page.h"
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
               // device), a temporary output of an interrupted run, or a
               // mail server's index of the old messages
  failed,      // it could not be read or written; `reason` says why
};

// An entry that the summary lists: all but those converted or up to date.
struct TreeItem {
  std::string path;  // relative to the source
  TreeOutcome outcome = TreeOutcome::failed;
  // For a failure, the file or folder that failed, as it is named on the
  // command line's side it belongs to, and why; for a skipped entry, why.
  std::string failed_path;
  std::string reason;
  // What converting the file did, and its warnings (the first of them).
  FilterStats stats;
  std::vector<Warning> warnings;
};

struct TreeReport {
  // Set when nothing was written: what, and why.
  std::string refused_path;
  std::string refused;
  // The entries listed, in path order; and how many there were of each
  // outcome, those not listed among them.
  std::vector<TreeItem> items;
  std::uint64_t counts[6] = {};
  FilterStats stats;  // of the converted files
  // Files of the source, counted before the run when progress is shown.
  std::uint64_t files_total = 0;

  [[nodiscard]] std::uint64_t count(TreeOutcome o) const { return counts[static_cast<int>(o)]; }
};

// How the run shows how far it has come: `wanted` has the tree's size
// counted first (a walk of its own), and `make` is given it.
struct TreeProgress {
  bool wanted = false;
  std::function<std::unique_ptr<Progress>(std::uint64_t total)> make;
  // Where the files of the source, once counted, and the files written so
  // far are kept, for whoever asks while the run goes on.
  std::atomic<std::uint64_t>* files_total = nullptr;
  std::atomic<std::uint64_t>* files_written = nullptr;
};

// --recursive SRC DST: every mail folder under SRC (an mbox file, a mail
// message file as Maildir keeps them) converted to the same relative path
// under DST, files on `jobs` threads; every other regular file copied as
// it is, symbolic links made again as links (never followed), folders made
// with all they hold, empty ones too; each copy keeps what cp -p keeps.
// Other entries are skipped without being opened. Each output appears
// whole or not at all. Refuses, before writing anything, trees that
// overlap (by device and inode, however spelt) and a DST that is not
// empty unless --force or --update. A file that fails is reported and
// the others go on.
//
// Every folder is opened once, without following a link, and all inside
// it is reached through its descriptor: no name swapped for a link, at any
// moment, sends a read or a write outside the trees, and a file is read
// only if it is the one that was listed. Memory holds the folders open on
// the way down and the files in hand, not the tree.
// With a `report`, every file is told to it, and its messages.
[[nodiscard]] TreeReport convert_tree(const Options& options, unsigned jobs,
                                      const MakeSetup& make_setup, const TreeProgress& progress,
                                      ReportPage* report = nullptr);

}  // namespace ksmend

#endif
