#ifndef KSMEND_DRIVER_SIGNALS_H
#define KSMEND_DRIVER_SIGNALS_H

#include <functional>
#include <string>

namespace ksmend {

// Makes sure that descriptors 0, 1 and 2 are open, so that no file the
// program opens gets one of their numbers: one that is closed gets
// /dev/null, opened the other way round (standard input for writing,
// standard output and error for reading), so that using it fails with
// EBADF as the closed one would.
void hold_standard_descriptors();

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the run without leaving a
// temporary output behind: the signals are blocked in every thread started
// after this, and one thread waits for them, removes the unfinished
// outputs, and ends the process by the same signal (status 128 + signal in
// a shell). A signal ignored when the program started (nohup, a
// background job) stays ignored. SIGXFSZ, and SIGPIPE where the output is
// named, are ignored: the write fails and is reported. Call before
// starting any other thread.
void end_cleanly_on_signals(bool named_output);

// What a signal that ends the run has printed on standard error once the
// unfinished outputs are gone: where the run stood. Set before the run
// starts; called on the thread that waits for the signals.
void say_when_interrupted(std::function<std::string()> note);

}  // namespace ksmend

#endif
