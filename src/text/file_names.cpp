// Names matched without regard to letter case, as on the system the
// configuration files come from, and the file-existence test. No state.
#include "text/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "text/io_error.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(7);

namespace {

// ASCII letters only: entry names on Linux are UTF-8 or raw bytes, not code
// page 437, so its accented capitals would match the wrong bytes.
bool SameIgnoringCase(const char* a, const std::string& b) {
  const std::size_t length = std::strlen(a);
  if (length != b.size()) return false;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

void ReportLookupFailure(int error_number) {
  if (PendingIoError != 0) return;
  errno = error_number;
  SetIoErrorFromErrno();
}

}  // namespace

std::string ResolveFileName(const ShortString& name) {
  const std::string path = AsStd(name);
  if (path.empty() || path.find('\0') != std::string::npos) return path;
  struct stat status;
  if (lstat(path.c_str(), &status) == 0) return path;  // the exact spelling wins

  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string entry = slash == std::string::npos ? path : path.substr(slash + 1);
  if (entry.empty() || entry == "." || entry == "..") return path;

  // A directory that cannot be listed (too many files open, no memory, no
  // read permission) cannot say whether the name is there: that is a
  // failure of its own, not an absent file. A missing directory is absence.
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR) ReportLookupFailure(errno);
    return path;
  }
  std::string best;
  for (;;) {
    errno = 0;
    const dirent* found = readdir(listing);
    if (found == nullptr) {
      if (errno != 0) ReportLookupFailure(errno);
      break;
    }
    if (!SameIgnoringCase(found->d_name, entry)) continue;
    // std::string compares bytes as unsigned values: the first in byte order.
    if (best.empty() || std::string(found->d_name) < best) best = found->d_name;
  }
  closedir(listing);
  if (best.empty()) return path;
  return slash == std::string::npos ? best : directory + best;
}

bool FileExists(const ShortString& name) {
  if (name.length == 0) return false;
  BeginIoWork("look for", AsStd(UpperCaseText(name)));
  const std::uint16_t pending_before = PendingIoError;
  const std::string path = ResolveFileName(name);
  // The lookup failed: its code waits for the caller's CheckIo.
  if (PendingIoError != pending_before) return false;
  if (path.find('\0') != std::string::npos) return false;  // no file has such a name
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;  // also a link to nothing
  const std::uint16_t pending = PendingIoError;
  PendingIoError = 0;
  if (pending != 0) return false;
  // A directory is never present as a file; nor is a device or a FIFO, which
  // would block the reader and cannot be read again from the start.
  return S_ISREG(status.st_mode);
}

bool SameFile(const ShortString& first, const ShortString& second) {
  BeginIoWork("look for", AsStd(UpperCaseText(second)));
  const std::string first_path = ResolveFileName(first);
  const std::string second_path = ResolveFileName(second);
  struct stat first_status;
  struct stat second_status;
  if (stat(first_path.c_str(), &first_status) != 0 ||
      stat(second_path.c_str(), &second_status) != 0) {
    return false;
  }
  return first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino;
}
