// Names matched without regard to letter case, as on the system the
// configuration files come from, and the file-existence test. No state.
#include "text/file_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "text/text_file.h"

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

  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return path;
  std::string best;
  while (const dirent* found = readdir(listing)) {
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
  const std::string path = ResolveFileName(name);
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
