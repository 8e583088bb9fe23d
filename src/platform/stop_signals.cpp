// SignalActions: sigaction with the replaced action kept.
#include "platform/stop_signals.h"

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(66);

void SignalActions::Install(int signal_number, const struct sigaction& action,
                            bool unless_ignored) {
  Saved saved{signal_number, {}};
  if (unless_ignored && sigaction(signal_number, nullptr, &saved.action) == 0 &&
      saved.action.sa_handler == SIG_IGN) {
    return;
  }
  if (sigaction(signal_number, &action, &saved.action) == 0) saved_.push_back(saved);
}

void SignalActions::RestoreAll() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    sigaction(it->signal_number, &it->action, nullptr);
  }
  saved_.clear();
}
