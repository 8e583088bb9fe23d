// Calls to the system that a signal may cut short: without SA_RESTART on the
// program's handlers, and on slow or network file systems, open, fsync,
// link, rename, fchmod, flock and tcsetattr can end with EINTR having done
// nothing. Holds no state.
#pragma once

#include <cerrno>

// Makes call (a system call returning -1 with errno on failure) again for as
// long as it fails with EINTR, and returns its last result.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}
