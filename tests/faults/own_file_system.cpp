/*
 * Gives a test a mount of its own and fills it up. Both factories first move the process into a
 * private mount namespace, then mount on the given directory, and a step that fails leaves its
 * reason in why_ with mounted_ still false. That flag alone decides whether the destructor
 * unmounts.
 */
#include "faults/own_file_system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Once per process: every mount after this one stays in the test's process
// and its children.
bool PrivateMounts(std::string& why) {
  // The static runs this once, so a refusal is kept too and later callers get the same reason
  // without another try.
  static const std::string refused = [] {
    if (unshare(CLONE_NEWNS) != 0)
      return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // A new namespace copies the propagation of its mounts: where / is shared, a mount made here
    // would still reach the host.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("making / private: ") + std::strerror(errno);
    return std::string();
  }();
  why = refused;
  return refused.empty();
}

}  // namespace

OwnFileSystem OwnFileSystem::Tmpfs(const std::filesystem::path& at, const std::string& options) {
  OwnFileSystem file_system;
  file_system.at_ = at;
  if (!PrivateMounts(file_system.why_)) return file_system;
  if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    file_system.why_ = "mounting a tmpfs: " + std::string(std::strerror(errno));
    return file_system;
  }
  file_system.mounted_ = true;
  return file_system;
}

OwnFileSystem OwnFileSystem::Ext4Image(const std::filesystem::path& at, int kib) {
  OwnFileSystem file_system;
  file_system.at_ = at;
  if (!PrivateMounts(file_system.why_)) return file_system;
  const std::string image = at.string() + ".img";
  // With -b given, the bare size counts blocks, so 1 KiB blocks make it KiB: 2048 gives 2 MiB.
  const std::string make = "mkfs.ext4 -q -F -b 1024 -m 0 -O ^has_journal '" + image + "' " +
                           std::to_string(kib) + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    file_system.why_ = "mkfs.ext4 could not make an image (is e2fsprogs installed?)";
    return file_system;
  }
  const std::string attach = "mount -o loop '" + image + "' '" + at.string() + "' >/dev/null 2>&1";
  if (std::system(attach.c_str()) != 0) {
    file_system.why_ = "mounting an image through a loop device is not permitted here";
    return file_system;
  }
  file_system.mounted_ = true;
  return file_system;
}

OwnFileSystem::OwnFileSystem(OwnFileSystem&& other) noexcept
    : at_(std::move(other.at_)), mounted_(other.mounted_), why_(std::move(other.why_)) {
  // Otherwise the moved-from object's destructor would unmount what the new one holds.
  other.mounted_ = false;
}

OwnFileSystem::~OwnFileSystem() {
  // MNT_DETACH takes the mount out of the tree even while files on it are open.
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}

// A second call with the same size returns 0 at once, since O_EXCL refuses the existing name
// ending in .0.
int FillWithFiles(const std::filesystem::path& directory, std::size_t size) {
  const std::string bytes(size, 'f');
  for (int made = 0;; ++made) {
    const std::string path =
        (directory / ("FILLER." + std::to_string(size) + "." + std::to_string(made))).string();
    const int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (handle < 0) return made;
    const bool whole = write(handle, bytes.data(), bytes.size()) == static_cast<ssize_t>(size);
    close(handle);
    if (!whole) {
      // A short write means full; removing the partial file frees its blocks for smaller files.
      unlink(path.c_str());
      return made;
    }
  }
}
