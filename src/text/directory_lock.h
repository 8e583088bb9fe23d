// The advisory lock on the working directory that keeps two runs from
// writing the same REDOVO.CNF at once. Owns the lock's descriptor, held from
// the program's start to its stop.
#pragma once

// What LockWorkingDirectory found.
struct DirectoryLock {
  bool taken = false;
  long holder = 0;  // the process holding it when not taken; 0 when unknown
};

// Takes an exclusive flock on the current directory without waiting, and
// registers its release as an exit hook. A failure to open or lock the
// directory for another reason than a holder sets PendingIoError and counts
// as taken, so that the caller's CheckIo reports it.
DirectoryLock LockWorkingDirectory();
