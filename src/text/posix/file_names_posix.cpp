// Names matched without regard to letter case, as on the system the
// configuration files come from, the file-existence test and the current
// directory's name. No state.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/disk_file.h"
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

// A name split for its lookup: the path as given, the directory it is in
// and the entry's own name; done when the path needs no listing to resolve.
struct Lookup {
  std::string path;
  std::string directory;
  std::string entry;
  std::string best;  // the best matching entry listed so far
  bool done = false;
};

// Resolves what can be resolved without listing the directory: the exact
// spelling, then the spelling in capitals. Among the spellings that match a
// name without regard to case, the one in capitals comes first in byte order
// (a capital letter's byte is below its small letter's), so when it exists
// no listing can find a better one.
Lookup StartLookup(const ShortString& name) {
  Lookup lookup;
  lookup.path = AsStd(name);
  lookup.done = true;
  if (lookup.path.empty() || lookup.path.find('\0') != std::string::npos) return lookup;
  struct stat status;
  if (lstat(lookup.path.c_str(), &status) == 0) return lookup;  // the exact spelling wins

  const std::size_t slash = lookup.path.rfind('/');
  lookup.directory = slash == std::string::npos ? "." : lookup.path.substr(0, slash + 1);
  lookup.entry = slash == std::string::npos ? lookup.path : lookup.path.substr(slash + 1);
  if (lookup.entry.empty() || lookup.entry == "." || lookup.entry == "..") return lookup;

  std::string capitals = lookup.entry;
  for (char& c : capitals) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  if (capitals != lookup.entry) {
    const std::string path = slash == std::string::npos ? capitals : lookup.directory + capitals;
    if (lstat(path.c_str(), &status) == 0) {
      lookup.path = path;
      return lookup;
    }
  }
  lookup.done = false;
  return lookup;
}

// The path a lookup found: the best entry listed, else the name as given.
std::string LookupResult(const Lookup& lookup) {
  if (lookup.done || lookup.best.empty()) return lookup.path;
  return lookup.path.find('/') == std::string::npos ? lookup.best : lookup.directory + lookup.best;
}

// Lists directory once for every lookup in it that is not done.
// A directory that cannot be listed (too many files open, no memory, no
// read permission) cannot say whether the name is there: that is a
// failure of its own, not an absent file. A missing directory is absence.
void ListFor(const std::string& directory, Lookup* lookups[], int count) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR) ReportLookupFailure(errno);
    return;
  }
  for (;;) {
    errno = 0;
    const dirent* found = readdir(listing);
    if (found == nullptr) {
      if (errno != 0) ReportLookupFailure(errno);
      break;
    }
    for (int index = 0; index < count; ++index) {
      Lookup& lookup = *lookups[index];
      if (!SameIgnoringCase(found->d_name, lookup.entry)) continue;
      // std::string compares bytes as unsigned values: the first in byte order.
      if (lookup.best.empty() || std::string(found->d_name) < lookup.best) {
        lookup.best = found->d_name;
      }
    }
  }
  closedir(listing);
}

// Resolves two names with one listing when both need one in the same
// directory.
void ResolvePair(Lookup& first, Lookup& second) {
  Lookup* both[] = {&first, &second};
  if (!first.done && !second.done && first.directory == second.directory) {
    ListFor(first.directory, both, 2);
    return;
  }
  for (Lookup* lookup : both) {
    if (!lookup->done) ListFor(lookup->directory, &lookup, 1);
  }
}

}  // namespace

std::string ResolveFileName(const ShortString& name) {
  Lookup lookup = StartLookup(name);
  Lookup* one[] = {&lookup};
  if (!lookup.done) ListFor(lookup.directory, one, 1);
  return LookupResult(lookup);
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
  Lookup first_lookup = StartLookup(first);
  Lookup second_lookup = StartLookup(second);
  ResolvePair(first_lookup, second_lookup);
  const std::string first_path = LookupResult(first_lookup);
  const std::string second_path = LookupResult(second_lookup);
  struct stat first_status;
  struct stat second_status;
  if (stat(first_path.c_str(), &first_status) != 0 ||
      stat(second_path.c_str(), &second_status) != 0) {
    return false;
  }
  return first_status.st_dev == second_status.st_dev && first_status.st_ino == second_status.st_ino;
}

bool CurrentDirectoryInto(char* to, std::size_t size) { return getcwd(to, size) != nullptr; }
