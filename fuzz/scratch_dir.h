// A scratch directory for the fuzz targets that touch real files: made once
// per process (in memory under /dev/shm where there is one, so the fsync at
// every close costs nothing), made the current directory, and emptied
// before each input.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_check.h"

// Changes into the process's scratch directory, made on the first call,
// and removes everything in it.
inline void EnterEmptyScratchDir() {
  namespace fs = std::filesystem;
  static const fs::path directory = [] {
    std::string base = "/dev/shm";
    if (access(base.c_str(), W_OK | X_OK) != 0) {
      const char* tmpdir = std::getenv("TMPDIR");
      base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    }
    std::string name = base + "/kalvor-fuzz-XXXXXX";
    if (mkdtemp(name.data()) == nullptr)
      FuzzFailure("cannot make a scratch directory in %s", base.c_str());
    // Left behind only when the process is killed.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(directory, ignored);
    });
    return fs::path(name);
  }();
  if (chdir(directory.c_str()) != 0) FuzzFailure("cannot enter %s", directory.c_str());
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    std::error_code error;
    fs::remove_all(entry.path(), error);
    if (error) FuzzFailure("cannot empty the scratch directory: %s", error.message().c_str());
  }
}
