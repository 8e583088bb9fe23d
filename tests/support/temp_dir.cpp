// Temporary directories and whole-file helpers for the tests.
#include "support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Fills previous_ and path_ only as each step succeeds; the destructor takes an empty one as
// nothing to undo.
TempDir::TempDir() {
  char here[4096];
  if (getcwd(here, sizeof here) != nullptr) previous_ = here;
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kalvor-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so pattern must be a writable string.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return;
  }
  path_ = pattern;
  // path_ is set before this step, so the directory is still removed if the change into it fails.
  if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "chdir " << path_ << ": " << std::strerror(errno);
}

TempDir::~TempDir() {
  // Leaves the directory before removing it, so that the process does not stay in a deleted
  // working directory.
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    ADD_FAILURE() << "chdir back to " << previous_ << ": " << std::strerror(errno);
  }
  if (!path_.empty()) RemoveTree(path_);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  const int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) {
    ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
    return;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than asked: if 4096 of 10000 go out, the next turn starts at
    // offset 4096 with 5904 left.
    const ssize_t count = write(handle, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ADD_FAILURE() << "write " << path << ": " << std::strerror(errno);
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  close(handle);
}

std::string ReadFileBytes(const std::string& path) {
  std::string bytes;
  const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
    return bytes;
  }
  char chunk[4096];
  for (;;) {
    const ssize_t count = read(handle, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    // After a read error the next line ends the loop, and the bytes read so far are returned.
    if (count < 0) ADD_FAILURE() << "read " << path << ": " << std::strerror(errno);
    if (count <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  close(handle);
  return bytes;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* listing = opendir(path.c_str());
  if (listing == nullptr) {
    ADD_FAILURE() << "opendir " << path << ": " << std::strerror(errno);
    return names;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  // readdir promises no order, so sorting is what lets a test compare the list with a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::string& path) {
  struct stat status;
  // lstat does not follow a symbolic link, so a link to a directory goes to unlink below and its
  // target is untouched. An absent path ends here without a failure.
  if (lstat(path.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    // Tests make read-only directories and files: give the owner access back.
    chmod(path.c_str(), 0700);
    if (DIR* listing = opendir(path.c_str())) {
      // The names are gathered and the listing closed before recursing, so entries are not deleted
      // while readdir walks them and no handle stays open per level.
      std::vector<std::string> names;
      while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(listing);
      for (const std::string& name : names) RemoveTree(path + "/" + name);
    }
    // rmdir removes only an empty directory, so it has to follow the entries.
    rmdir(path.c_str());
    return;
  }
  unlink(path.c_str());
}
