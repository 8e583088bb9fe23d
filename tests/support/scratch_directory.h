// ScratchDirectory: a fresh directory for tests, fuzz targets and benchmarks
// that touch real files, removed with everything in it at the end of its
// scope, and the current directory meanwhile when asked; and whole-file
// helpers. Owns its directory, and while entered the process's current
// directory. A failure fails the running test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Where the work goes while a scratch directory lives.
enum class ScratchUse {
  Apart,    // the current directory stays; files are named by the directory's path
  Entered,  // the directory is the current one until its end
};

// Where a scratch directory is made.
enum class ScratchPlace {
  Temporary,  // under $TMPDIR, or /tmp
  Memory,     // under /dev/shm where it may be written, so that an fsync costs nothing
};

class ScratchDirectory {
 public:
  // Makes the directory, and changes into it for ScratchUse::Entered.
  explicit ScratchDirectory(ScratchUse use = ScratchUse::Apart,
                            ScratchPlace place = ScratchPlace::Temporary);
  // Changes back to the directory of before if entered, then removes this
  // one, giving its owner access to what the test made read-only.
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The directory's absolute path; empty when it could not be made.
  const std::filesystem::path& Path() const { return path_; }
  // Writes bytes to name inside the directory (created or emptied).
  void WriteFile(const std::string& name, std::string_view bytes) const;
  // The bytes of name inside the directory.
  std::string ReadFile(const std::string& name) const;
  // The names of the entries ("." and ".." left out), sorted.
  std::vector<std::string> Entries() const;
  // Removes everything in the directory, the directory itself kept; false
  // (and no test failure) when something stays.
  bool Empty() const;

 private:
  std::filesystem::path path_;
  std::string previous_;  // the current directory before, when entered
};

// Writes bytes to path (created or emptied).
void WriteFileBytes(const std::string& path, std::string_view bytes);

// The bytes of path.
std::string ReadFileBytes(const std::string& path);

// The entry names of a directory ("." and ".." left out), sorted.
std::vector<std::string> ListDirectory(const std::string& path = ".");

// Removes path and, for a directory, everything in it; no error if absent.
void RemoveTree(const std::string& path);
