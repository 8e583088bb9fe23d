// A file system of a test's own, mounted in a mount namespace that only the
// test's process and its children see: a tmpfs with the limits a test
// needs, or a small disk image through a loop device. Needs root (or the
// right to make namespaces); a test skips where it may not mount.
#pragma once

#include <filesystem>
#include <string>

class OwnFileSystem {
 public:
  // Mounts a tmpfs with the given options (size=, nr_inodes=, mode=) on
  // the empty directory at.
  static OwnFileSystem Tmpfs(const std::filesystem::path& at, const std::string& options);
  // Makes an ext4 image of kib KiB with 1 KiB blocks, no journal and no
  // blocks kept for root, beside at, and mounts it on the empty directory at.
  static OwnFileSystem Ext4Image(const std::filesystem::path& at, int kib);
  // Unmounts it; its files go with it.
  ~OwnFileSystem();
  OwnFileSystem(OwnFileSystem&& other) noexcept;
  OwnFileSystem(const OwnFileSystem&) = delete;
  OwnFileSystem& operator=(const OwnFileSystem&) = delete;
  OwnFileSystem& operator=(OwnFileSystem&&) = delete;

  bool Mounted() const { return mounted_; }
  // Why it is not mounted.
  const std::string& Why() const { return why_; }

 private:
  OwnFileSystem() = default;
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_;
};

// Fills the file system of directory with files of size bytes each until
// it refuses one; the count made. Calls with smaller sizes fill what
// larger files left.
int FillWithFiles(const std::filesystem::path& directory, std::size_t size);
