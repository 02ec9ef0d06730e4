#include "driver/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include "run/output_file.h"

#include "driver/progress.h"
#include "run/fd_io.h"

namespace ksmend {

namespace {

// Set on the main thread, read on the one that waits for signals.
struct InterruptionNote {
  std::mutex mutex;
  std::function<std::string()> note;
};

InterruptionNote& interruption_note() {
  static InterruptionNote n;
  return n;
}

}  // namespace

void say_when_interrupted(std::function<std::string()> note) {
  InterruptionNote& n = interruption_note();
  const std::lock_guard lock(n.mutex);
  n.note = std::move(note);
}

void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free number, and lower ones were filled first, so held normally
    // equals fd already.
    const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY));
    if (held >= 0 && held != fd) {
      (void)dup2(held, fd);
      (void)::close(held);
    }
  }
}

void end_cleanly_on_signals(bool named_output) {
  // A write past the file size limit fails with EFBIG instead, and one to
  // a named output whose reader went, with EPIPE: both are reported and
  // the temporary output removed as for any failed write. Standard output
  // keeps SIGPIPE, which ends a filter quietly when its reader goes.
  (void)signal(SIGXFSZ, SIG_IGN);
  if (named_output) (void)signal(SIGPIPE, SIG_IGN);
  sigset_t waited;
  sigemptyset(&waited);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&waited, sig);
  }
  if (pthread_sigmask(SIG_BLOCK, &waited, nullptr) != 0) return;
  try {
    std::thread([waited] {
      int sig = 0;
      while (sigwait(&waited, &sig) != 0) {
      }
      remove_unfinished_outputs();
      {
        InterruptionNote& n = interruption_note();
        const std::lock_guard lock(n.mutex);
        if (n.note) {
          std::string text = ProgressDisplay::on_screen() ? "\n" : "";
          text += n.note();
          (void)write_all(2, text);
        }
      }
      (void)signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      (void)pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      (void)raise(sig);
      _exit(128 + sig);  // the signal was caught after all
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had (a limit on processes): the signals keep their
    // default action, and an output they leave unfinished is removed by
    // the next run that writes it.
    (void)pthread_sigmask(SIG_UNBLOCK, &waited, nullptr);
  }
}

}  // namespace ksmend
