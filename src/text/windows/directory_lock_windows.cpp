// The working directory's lock on Windows: a file in it, KALVOR.LCK, held
// open by the run without sharing its writing, that holds the holder's
// process id and goes when the run closes it (or the system does, for a
// run ended by force). Owns that file's handle.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/disk_file.h"
#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/windows/system_errors_windows.h"

const NumberedSourceFile ThisFile(83);

namespace {

const wchar_t kLockName[] = L"KALVOR.LCK";

HANDLE LockHandle = INVALID_HANDLE_VALUE;

void ReleaseLock() {
  // Opened to be deleted on its close: closing it removes the file.
  if (LockHandle != INVALID_HANDLE_VALUE) CloseHandle(LockHandle);
  LockHandle = INVALID_HANDLE_VALUE;
}

// The process named in the lock file another run holds; 0 when it does not
// say (it is still being written, or cannot be read).
long LockHolder() {
  HANDLE file =
      CreateFileW(kLockName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  char text[32] = {};
  DWORD got = 0;
  const bool read = ReadFile(file, text, sizeof text - 1, &got, nullptr) != 0;
  CloseHandle(file);
  if (!read) return 0;
  text[got] = '\0';
  return std::strtol(text, nullptr, 10);
}

}  // namespace

DirectoryLock LockWorkingDirectory() {
  DirectoryLock lock;
  lock.taken = true;
  ReleaseLock();
  BeginIoWork("lock", "the working directory " + CurrentDirectoryName());
  // Others may read who holds it, never write it or open it as their own
  // lock; the system removes it when the last handle goes, however the run
  // ends.
  HANDLE handle = CreateFileW(
      kLockName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
      // Another run holds it (a lock file being deleted refuses with
      // access denied until its last handle goes).
      const long holder = LockHolder();
      if (error == ERROR_SHARING_VIOLATION || holder > 0) {
        lock.taken = false;
        lock.holder = holder;
        return lock;
      }
    }
    SetIoErrorFromWindows(error);
    return lock;
  }
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%lu\r\n", GetCurrentProcessId());
  DWORD written = 0;
  SetEndOfFile(handle);
  WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr);
  LockHandle = handle;
  AddExitHook(ReleaseLock);
  return lock;
}
