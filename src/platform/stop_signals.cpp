// SignalActions: sigaction with the replaced action kept; the wake-up pipe.
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "text/program_stop.h"

// Replaces signal actions so that they can be undone, and lets a handler wake a poll through one
// process-wide pipe. Install records what RestoreAll puts back. The pipe functions share two
// descriptors, both -1 while closed, so waking and draining do nothing until OpenWakePipe
// succeeds.
const NumberedSourceFile ThisFile(66);

void SignalActions::Install(int signal_number, const struct sigaction& action,
                            bool unless_ignored) {
  Saved saved{signal_number, {}};
  // A null new action only queries; an ignored signal is never recorded, so RestoreAll leaves it
  // alone too.
  if (unless_ignored && sigaction(signal_number, nullptr, &saved.action) == 0 &&
      saved.action.sa_handler == SIG_IGN) {
    return;
  }
  if (sigaction(signal_number, &action, &saved.action) == 0) saved_.push_back(saved);
}

void SignalActions::RestoreAll() {
  // For a signal installed twice, the oldest record must be applied last to bring back the first
  // action.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    sigaction(it->signal_number, &it->action, nullptr);
  }
  saved_.clear();
}

namespace {

int WakePipe[2] = {-1, -1};

}  // namespace

bool OpenWakePipe() {
#ifdef KALVOR_HAS_PIPE2
  if (pipe2(WakePipe, O_CLOEXEC | O_NONBLOCK) == 0) return true;
#else
  // The program runs no other thread: nothing can exec between the calls.
  if (pipe(WakePipe) == 0) {
    bool flagged = true;
    for (const int fd : WakePipe) {
      const int status = fcntl(fd, F_GETFL);
      flagged = flagged && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 && status >= 0 &&
                fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0;
    }
    if (flagged) return true;
    CloseWakePipe();
  }
#endif
  WakePipe[0] = WakePipe[1] = -1;
  return false;
}

void CloseWakePipe() {
  for (int& fd : WakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int WakePipeReadEnd() { return WakePipe[0]; }

void WakeFromSignal() {
  if (WakePipe[1] < 0) return;
  const int saved_errno = errno;
  const char byte = 0;
  // A full pipe fails with EAGAIN, which is harmless: unread bytes already wake the poll.
  [[maybe_unused]] const ssize_t ignored = write(WakePipe[1], &byte, 1);
  errno = saved_errno;
}

void DrainWakePipe() {
  char drain[64];
  // Ends on the non-blocking read's -1 once empty.
  while (WakePipe[0] >= 0 && read(WakePipe[0], drain, sizeof drain) > 0) {
  }
}
