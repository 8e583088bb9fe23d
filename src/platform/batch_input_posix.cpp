// The batch run's signals on POSIX: sigaction for the stop and crash
// signals, a poll of the input and the wake-up pipe, and the locale's
// character set. Owns the handlers' flags and the actions they replaced.
#include <poll.h>

#include <cerrno>

#include "platform/batch_input.h"
#include "platform/stop_signals.h"
#include "text/disk_file.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(86);

volatile std::sig_atomic_t BatchInterruptSeen = 0;
volatile std::sig_atomic_t BatchStopSignalSeen = 0;

namespace {

SignalActions SavedActions;
// Set before the handler writes to the wake-up pipe and cleared before the
// pipe is emptied, so the pipe is looked at only when it may hold a byte.
volatile std::sig_atomic_t WakePipeWritten = 0;

void OnSignal(int signal_number) {
  if (signal_number == SIGINT) {
    BatchInterruptSeen = 1;
  } else if (BatchStopSignalSeen == 0) {
    BatchStopSignalSeen = signal_number;
  }
  WakePipeWritten = 1;
  WakeFromSignal();  // leaves errno as it was
}

// Async-signal-safe: the new REDOVO.CNF must not stay beside the target.
void OnCrash(int signal_number) {
  RemoveUnfinishedFilesInSignal();
  // SA_RESETHAND has put the default action back.
  raise(signal_number);
}

}  // namespace

void TakeOverBatchSignals() {
  BatchInterruptSeen = 0;
  BatchStopSignalSeen = 0;
  WakePipeWritten = 0;
  // Without the pipe a signal still ends a wait, through EINTR.
  OpenWakePipe();
  struct sigaction stop = {};
  stop.sa_handler = OnSignal;
  sigemptyset(&stop.sa_mask);
  for (int signal_number : {SIGINT, kStopSignals[0], kStopSignals[1]})
    SavedActions.Install(signal_number, stop);
  for (int signal_number : kFurtherStopSignals) SavedActions.Install(signal_number, stop, true);
  struct sigaction crash = {};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND;
  for (int signal_number : kCrashSignals) SavedActions.Install(signal_number, crash);
  for (int signal_number : kFurtherCrashSignals) SavedActions.Install(signal_number, crash, true);
}

void GiveBackBatchSignals() {
  SavedActions.RestoreAll();
  CloseWakePipe();
}

void DrainBatchWakeUps() {
  if (WakePipeWritten == 0) return;
  WakePipeWritten = 0;
  DrainWakePipe();
}

BatchInputState WaitForBatchInput(int input, bool wait) {
  pollfd fds[2] = {{input, POLLIN, 0}, {WakePipeReadEnd(), POLLIN, 0}};
  const nfds_t count = WakePipeReadEnd() >= 0 ? 2 : 1;
  const int ready = poll(fds, count, wait ? -1 : 0);
  if (ready < 0 && errno != EINTR) return BatchInputState::Failed;
  if (ready <= 0 || fds[0].revents == 0) return BatchInputState::NotReady;
  return BatchInputState::Ready;
}

TerminalCharset BatchCharset() { return MakeTerminalCharset(LocaleCodeset(), ""); }
