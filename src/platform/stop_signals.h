// The signals a platform takes over for the whole run, in one place for
// every platform: those that stop the program as SIGTERM does, and those
// that end it as a crash does, after the unfinished files are removed; and
// the record of the actions they had before, to be put back at the end; and
// the pipe through which a handler wakes a wait for input.
#pragma once

#include <csignal>
#include <cstddef>
#include <vector>

// Stop the program with 128 + the signal, whatever it was doing.
inline constexpr int kStopSignals[] = {SIGTERM, SIGHUP};
// Crashes: the unfinished files go, then the default action (a core dump).
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Further signals whose default action ends the process: a kill with any of
// them must not leave the terminal in raw mode or a new file beside the
// target either. The first stop the program like SIGTERM, the second are put
// back to their default action (with its core dump) like a crash. Left as
// found when ignored at start, as a background job's quit signal is. A
// debugger sees SIGTRAP before any handler does, so catching it costs a
// debugging session nothing. SIGXFSZ is none of them: the program ignores it
// before a platform starts, so that a write past the file size limit fails.
inline constexpr int kFurtherStopSignals[] = {SIGUSR1, SIGUSR2,   SIGALRM,
                                              SIGPIPE, SIGVTALRM, SIGPROF};
inline constexpr int kFurtherCrashSignals[] = {SIGQUIT, SIGSYS, SIGXCPU, SIGTRAP};

// The actions a platform has put in place, with those they replaced.
class SignalActions {
 public:
  // Puts action in place for signal_number, keeping the old one; with
  // unless_ignored, a signal ignored at start is left as it is.
  void Install(int signal_number, const struct sigaction& action, bool unless_ignored = false);
  // Puts back every action replaced, newest first.
  void RestoreAll();
  // Room for count actions kept, made at once rather than as they come.
  void Reserve(std::size_t count) { saved_.reserve(count); }

 private:
  struct Saved {
    int signal_number;
    struct sigaction action;
  };
  std::vector<Saved> saved_;
};

// The wake-up pipe: the handlers write a byte to it, so that a poll that
// watches its read end wakes up even when the signal lands just before the
// poll begins. One for the process, opened by the platform that takes the
// signals over and closed when it gives them back.
bool OpenWakePipe();  // false (no pipe) when the system has none to give
void CloseWakePipe();
int WakePipeReadEnd();  // -1 while closed
// For signal handlers: async-signal-safe, errno left as it was.
void WakeFromSignal();
// Empties the pipe without waiting.
void DrainWakePipe();
