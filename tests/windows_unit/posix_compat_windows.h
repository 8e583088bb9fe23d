// Included before every source of the Windows test programs: the few POSIX
// names the shared tests use that Windows' C library spells otherwise or
// lacks. Holds no state.
#pragma once

#include <direct.h>
#include <io.h>
#include <signal.h>
#include <stdlib.h>

// The stop signals are numbers the platform hands the console; Windows'
// console platform gives the close of its window as Linux's SIGHUP.
#ifndef SIGHUP
#define SIGHUP 1
#endif

// A directory's mode has no meaning here.
inline int mkdir(const char* path, int /*mode*/) { return _mkdir(path); }

// The guard against a test that never ends: CTest's timeout of each test
// program stands in for it.
inline unsigned alarm(unsigned /*seconds*/) { return 0; }

// The environment: Windows' own calls under the POSIX names.
inline int setenv(const char* name, const char* value, int /*overwrite*/) {
  return _putenv_s(name, value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
