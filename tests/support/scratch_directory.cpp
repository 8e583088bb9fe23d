// ScratchDirectory: mkdtemp, chdir and a removal that gives read-only
// directories back to their owner first; the whole-file helpers it writes,
// reads and lists with. Owns nothing beyond each ScratchDirectory.
#include "support/scratch_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

// An empty TMPDIR counts as unset; taken as it is, it would put the scratch directory straight
// under the root.
std::string TemporaryBase() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

}  // namespace

ScratchDirectory::ScratchDirectory(ScratchUse use, ScratchPlace place) {
  std::string base = TemporaryBase();
  // Making an entry needs both write and search permission; without them the temporary base stays,
  // with no failure reported.
  if (place == ScratchPlace::Memory && access("/dev/shm", W_OK | X_OK) == 0) base = "/dev/shm";
  std::string pattern = base + "/kalvor-scratch-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    // path_ stays empty, which tells the destructor and Empty that there is no directory to clear.
    return;
  }
  path_ = pattern;
  if (use != ScratchUse::Entered) return;
  char here[4096];
  if (getcwd(here, sizeof here) != nullptr) previous_ = here;
  if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "chdir " << path_ << ": " << std::strerror(errno);
}

ScratchDirectory::~ScratchDirectory() {
  // Goes back before the removal, so that the process does not stay in a directory that is gone.
  // previous_ is empty unless the directory was entered and getcwd succeeded.
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    ADD_FAILURE() << "chdir back to " << previous_ << ": " << std::strerror(errno);
  }
  if (!path_.empty()) RemoveTree(path_);
}

void ScratchDirectory::WriteFile(const std::string& name, std::string_view bytes) const {
  WriteFileBytes((path_ / name).string(), bytes);
}

std::string ScratchDirectory::ReadFile(const std::string& name) const {
  return ReadFileBytes((path_ / name).string());
}

std::vector<std::string> ScratchDirectory::Entries() const { return ListDirectory(path_.string()); }

bool ScratchDirectory::Empty() const {
  if (path_.empty()) return false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
    RemoveTree(entry.path().string());
  }
  // RemoveTree reports nothing, so the directory is looked at again. The first test of error must
  // come before is_empty, which overwrites it.
  return !error && std::filesystem::is_empty(path_, error) && !error;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  // The umask narrows 0666 for a new file; an existing one keeps its mode.
  const int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) {
    ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
    return;
  }
  std::size_t written = 0;
  // write may take only part: of 10 bytes with 4 taken, the next call offers the 6 from offset 4.
  // Empty bytes skip the loop and leave an empty file.
  while (written < bytes.size()) {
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
    if (count < 0) ADD_FAILURE() << "read " << path << ": " << std::strerror(errno);
    // Zero is the end of the file; after an error the bytes read so far are still returned.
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
  // readdir promises no order, so sorting makes lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::string& path) {
  struct stat status;
  // lstat does not follow a symbolic link, so a link to a directory is unlinked and its target
  // left alone.
  if (lstat(path.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    // Tests make read-only directories and files: give the owner access back.
    chmod(path.c_str(), 0700);
    if (DIR* listing = opendir(path.c_str())) {
      // Names are gathered and the listing closed before recursing, so deletions do not disturb
      // readdir and deep trees do not pile up open handles.
      std::vector<std::string> names;
      while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(listing);
      for (const std::string& name : names) RemoveTree(path + "/" + name);
    }
    rmdir(path.c_str());
    return;
  }
  // Unlinking needs write access to the parent directory, not to the file, so the chmod one level
  // up is what lets read-only files go.
  unlink(path.c_str());
}
