// Temporary directories for tests that touch real files: a fresh directory
// that is the current directory for the test's lifetime and is removed with
// everything in it afterwards, and helpers to write and read file bytes.
#pragma once

#include <string>
#include <vector>

class TempDir {
 public:
  // Creates a fresh directory under $TMPDIR (or /tmp) and changes into it.
  TempDir();
  // Changes back to the directory of before and removes this one.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Writes bytes to path (created or emptied); fails the test on an error.
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The bytes of path; fails the test when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// The entry names of a directory ("." and ".." left out), sorted.
std::vector<std::string> ListDirectory(const std::string& path = ".");

// Removes path and, for a directory, everything in it; no error if absent.
void RemoveTree(const std::string& path);
