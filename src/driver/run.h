#ifndef KSMEND_DRIVER_RUN_H
#define KSMEND_DRIVER_RUN_H

namespace ksmend {

// Exit statuses; the only place they are decided is run().
constexpr int exit_success = 0;
constexpr int exit_failure = 1;  // a file could not be opened, read or written
constexpr int exit_usage = 2;    // the command line was rejected

// The whole program: returns the exit status.
int run(int argc, const char* const* argv);

}  // namespace ksmend

#endif
