// ScratchDirectory on Windows: a directory of its own under the temporary
// folder, entered with _wchdir, and a removal that takes the read-only
// attribute off what the test made read-only first; the whole-file helpers
// in binary mode. Owns nothing beyond each ScratchDirectory.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "support/scratch_directory.h"

namespace {

// A name no other test run has at the same moment: the process id and a
// count.
std::filesystem::path FreshDirectoryName(const std::filesystem::path& base, unsigned attempt) {
  static unsigned made = 0;
  return base / ("kalvor-scratch-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++made) + "-" + std::to_string(attempt));
}

}  // namespace

// A scratch directory in memory has no meaning here: both are made under
// the temporary folder.
ScratchDirectory::ScratchDirectory(ScratchUse use, ScratchPlace) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) {
    ADD_FAILURE() << "no temporary folder: " << error.message();
    return;
  }
  for (unsigned attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate = FreshDirectoryName(base, attempt);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) path_ = candidate;
  }
  if (path_.empty()) {
    ADD_FAILURE() << "cannot make a scratch directory under " << base.string();
    return;
  }
  if (use != ScratchUse::Entered) return;
  previous_ = std::filesystem::current_path(error).string();
  std::filesystem::current_path(path_, error);
  if (error) ADD_FAILURE() << "chdir " << path_.string() << ": " << error.message();
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code error;
  if (!previous_.empty()) {
    std::filesystem::current_path(previous_, error);
    if (error) ADD_FAILURE() << "chdir back to " << previous_ << ": " << error.message();
  }
  if (!path_.empty()) RemoveTree(path_.string());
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
  return !error && std::filesystem::is_empty(path_, error) && !error;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    ADD_FAILURE() << "open " << path;
    return;
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) ADD_FAILURE() << "write " << path;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "open " << path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  if (error) ADD_FAILURE() << "list " << path << ": " << error.message();
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  const std::filesystem::path root(path);
  if (!std::filesystem::exists(std::filesystem::symlink_status(root, error))) return;
  // Tests make read-only files: Windows refuses to remove those.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  SetFileAttributesW(root.c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(root, error);
}
