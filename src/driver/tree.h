#ifndef KSMEND_DRIVER_TREE_H
#define KSMEND_DRIVER_TREE_H

#include "driver/command_line.h"
#include "driver/parallel.h"

namespace ksmend {

// --recursive SRC DST: every mail folder under SRC (an mbox file, a mail
// message file as Maildir keeps them) converted to the same relative path
// under DST, files on `jobs` threads; every other file copied as it is and
// listed on standard error. A file that fails is reported and the others
// go on. Refuses a DST inside SRC, and an existing DST that is not empty
// unless `force`. Returns the exit status.
int convert_tree(const Options& options, unsigned jobs, const MakeSetup& make_setup);

}  // namespace ksmend

#endif
