// The working directory's advisory lock: flock on a descriptor of ".", found
// in /proc/locks to name the process that holds it where Linux keeps that
// table. Owns that descriptor.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "text/disk_file.h"
#ifdef KALVOR_HAS_PROC_LOCKS
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text/interrupted_calls.h"
#include "text/io_error.h"
#include "text/posix/unsupported_posix.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(42);

namespace {

int LockHandle = -1;

void ReleaseLock() {
  if (LockHandle >= 0) close(LockHandle);  // closing the descriptor drops the flock
  LockHandle = -1;
}

// The process that holds a flock on the directory described by status, from
// the kernel's table of locks; 0 when it does not say, and where no such
// table is kept.
#ifdef KALVOR_HAS_PROC_LOCKS
long LockHolder(const struct stat& status) {
  std::FILE* table = std::fopen("/proc/locks", "re");
  if (table == nullptr) return 0;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  long holder = 0;
  char line[256];
  while (holder == 0 && std::fgets(line, sizeof line, table) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 4711 fd:01:1234 0 EOF"; waiters have "->".
    char kind[16], strength[16], access[16], where[64];
    long pid = 0;
    if (std::strstr(line, "->") != nullptr) continue;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %63s", kind, strength, access, &pid, where) !=
        5) {
      continue;
    }
    if (std::strcmp(kind, "FLOCK") == 0 && std::strcmp(where, wanted) == 0 && pid != getpid()) {
      holder = pid;
    }
  }
  std::fclose(table);
  return holder;
}
#else
long LockHolder(const struct stat&) { return 0; }
#endif

}  // namespace

DirectoryLock LockWorkingDirectory() {
  DirectoryLock lock;
  lock.taken = true;
  ReleaseLock();
  // Named in full: a directory the user may not read or search is why the
  // lock fails.
  BeginIoWork("lock", "the working directory " + CurrentDirectoryName());
  const int handle = RetryInterrupted([] { return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (handle < 0) {
    SetIoErrorFromErrno();
    return lock;
  }
  const int result = RetryInterrupted([&] { return flock(handle, LOCK_EX | LOCK_NB); });
  if (result != 0) {
    const int error_number = errno;
    struct stat status {};
    if (error_number == EWOULDBLOCK && fstat(handle, &status) == 0) {
      lock.taken = false;
      lock.holder = LockHolder(status);
    } else if (error_number != EWOULDBLOCK) {
      // A file system without flock (some network mounts) cannot tell:
      // the run goes on unguarded rather than not at all, and says so once
      // the terminal is back.
      if (error_number == ENOLCK || IsUnsupported(error_number) || error_number == EINVAL) {
        AddStopWarning("kalvor: cannot lock the working directory " + CurrentDirectoryName() +
                       ": " + std::strerror(error_number) +
                       "; went on without making sure that no other KALVOR works there");
      } else {
        errno = error_number;
        SetIoErrorFromErrno();
      }
    } else {
      lock.taken = false;
    }
    close(handle);
    return lock;
  }
  LockHandle = handle;
  AddExitHook(ReleaseLock);
  return lock;
}
