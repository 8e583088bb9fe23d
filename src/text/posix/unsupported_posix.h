// Whether a call failed for want of support: POSIX names the error ENOTSUP
// and, for sockets, EOPNOTSUPP; Linux gives both one number, other systems
// two, and a file system's refusal may come as either. Holds no state.
#pragma once

#include <cerrno>

inline bool IsUnsupported(int error_number) {
#if EOPNOTSUPP != ENOTSUP
  if (error_number == EOPNOTSUPP) return true;
#endif
  return error_number == ENOTSUP;
}
