// The text-file layer: line reading and buffered writing over a driver of
// four steps, the disk driver (whose writer replaces its target, or rewrites
// it in place, only at a complete close), the standard-stream driver the
// console streams start on, and CheckIo. Owns PendingIoError, the console
// streams and the list of open disk writers, whose unfinished files a stop
// removes.
#include "text/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "text/file_names.h"
#include "text/io_error.h"
#include "text/program_stop.h"

TextFile ConsoleInput;
TextFile ConsoleOutput;
bool UnnamedTemporaries = true;

namespace {

constexpr std::uint8_t LineFeed = 10;
constexpr std::uint8_t CarriageReturn = 13;
constexpr std::uint8_t EndOfData = 26;  // Ctrl-Z

// Open disk writers, so that a stop can remove what they leave unfinished. A
// plain array: it must still be there while other files' globals are
// destroyed at exit.
constexpr int MaxOpenWriters = 16;
TextFile* OpenWriters[MaxOpenWriters] = {};

// The name each writer's new file has, or may be about to have, beside its
// target, kept where a crash handler can reach it without building anything:
// a descriptor of -1 means none. The name is written before the descriptor.
struct HiddenName {
  volatile std::sig_atomic_t directory = -1;
  char entry[256] = {};
};
HiddenName HiddenNames[MaxOpenWriters];

int WriterSlot(const TextFile& file) {
  for (int slot = 0; slot < MaxOpenWriters; ++slot) {
    if (OpenWriters[slot] == &file) return slot;
  }
  return -1;
}

// Notes name as the new file's, from before the call that may give it.
void NoteHiddenName(const TextFile& file, const std::string& name) {
  const int slot = WriterSlot(file);
  if (slot < 0 || name.size() >= sizeof HiddenNames[slot].entry) return;
  HiddenNames[slot].directory = -1;
  name.copy(HiddenNames[slot].entry, name.size());
  HiddenNames[slot].entry[name.size()] = '\0';
  HiddenNames[slot].directory = file.directory_handle;
}

void ForgetHiddenName(const TextFile& file) {
  const int slot = WriterSlot(file);
  if (slot >= 0) HiddenNames[slot].directory = -1;
}

bool RegisterWriter(TextFile& file) {
  for (TextFile*& slot : OpenWriters) {
    if (slot == nullptr) {
      slot = &file;
      return true;
    }
  }
  return false;
}

bool IsRegisteredWriter(const TextFile& file) {
  for (TextFile* slot : OpenWriters) {
    if (slot == &file) return true;
  }
  return false;
}

void UnregisterWriter(const TextFile& file) {
  ForgetHiddenName(file);
  for (TextFile*& slot : OpenWriters) {
    if (slot == &file) slot = nullptr;
  }
}

void SetIoErrorFromErrno() { PendingIoError = IoCodeFromErrno(errno); }

// Reads the next (up to) 128 bytes; a fill of 0 is the physical end.
void RefillBuffer(TextFile& file) {
  ssize_t count;
  do {
    count = read(file.handle, file.buffer.data(), file.buffer.size());
  } while (count < 0 && errno == EINTR);
  file.position = 0;
  file.fill = 0;
  if (count < 0) {
    SetIoErrorFromErrno();
    return;
  }
  file.fill = static_cast<std::uint16_t>(count);
}

void CloseHandle(int& handle) {
  if (handle < 0) return;
  close(handle);  // after EINTR the descriptor is gone on Linux: no retry
  handle = -1;
}

bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// ---- The disk driver ----

void DiskOpen(TextFile& file, FileMode requested);
void DiskTransfer(TextFile& file);
void DiskClose(TextFile& file);

const TextFileDriver DiskDriver = {DiskOpen, DiskTransfer, nullptr, DiskClose};

// Closes a writer's new file and removes it where it has a name.
void RemoveNewFile(TextFile& file) {
  CloseHandle(file.handle);
  if (!file.temporary_entry.empty() && file.directory_handle >= 0) {
    unlinkat(file.directory_handle, file.temporary_entry.c_str(), 0);
  }
  ForgetHiddenName(file);
  file.temporary_entry.clear();
}

// Throws away a writer's new file, or the content it holds for an in-place
// write: the target stays as it was.
void DiscardNewFile(TextFile& file) {
  RemoveNewFile(file);
  file.in_place = false;
  std::string().swap(file.held_content);  // gives the memory back; cannot throw
  file.target_entry.clear();
  CloseHandle(file.directory_handle);
  UnregisterWriter(file);
  file.mode = FileMode::Closed;
  file.position = 0;
  file.fill = 0;
}

// A hidden name beside the target for its new file; the attempt number makes
// each try differ.
std::string TemporaryName(const std::string& target_entry, unsigned attempt) {
  static unsigned counter = 0;
  ++counter;
  // Cut the target's part so the whole stays within the 255 bytes of a name.
  return "." + target_entry.substr(0, 200) + "." + std::to_string(getpid()) + "-" +
         std::to_string(counter) + "-" + std::to_string(attempt) + ".tmp";
}

// True for a name that TemporaryName gave for target_entry in a process that
// no longer runs.
bool IsAbandonedTemporary(const std::string& name, const std::string& target_entry) {
  const std::string prefix = "." + target_entry.substr(0, 200) + ".";
  const std::string suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  // The middle is PID-COUNTER-ATTEMPT.
  const std::string middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  unsigned long pid = 0;
  int groups = 0;
  bool in_group = false;
  for (const char c : middle) {
    if (c >= '0' && c <= '9') {
      if (groups == 0 && pid < 10000000000UL) pid = pid * 10 + static_cast<unsigned long>(c - '0');
      in_group = true;
    } else if (c == '-' && in_group && groups < 2) {
      ++groups;
      in_group = false;
    } else {
      return false;
    }
  }
  if (groups != 2 || !in_group || pid == 0 || pid > 4194304UL) return false;
  if (static_cast<pid_t>(pid) == getpid()) return false;
  // EPERM: the process runs under another user, and may still finish.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A kill between the link and the rename of CommitNewFile leaves the complete
// new file under its hidden name (no call can link over an existing name), and
// a kill of a named new file leaves it whatever its state. The next writer of
// the same target clears them away; failures here change nothing else.
void RemoveAbandonedTemporaries(int directory, const std::string& target_entry) {
  const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return;
  }
  std::vector<std::string> abandoned;
  while (const dirent* entry = readdir(entries)) {
    if (IsAbandonedTemporary(entry->d_name, target_entry)) abandoned.emplace_back(entry->d_name);
  }
  closedir(entries);
  for (const std::string& name : abandoned) {
    struct stat status;
    if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      unlinkat(directory, name.c_str(), 0);
    }
  }
}

int CreateNamedTemporary(TextFile& file) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TemporaryName(file.target_entry, attempt);
    NoteHiddenName(file, candidate);
    const int handle = openat(file.directory_handle, candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle >= 0) {
      file.temporary_entry = candidate;
      return handle;
    }
    ForgetHiddenName(file);  // the name is another's, or was never made
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Gives the unnamed new file a temporary name, so it can be renamed over the
// target in one step.
bool LinkUnnamed(TextFile& file) {
  const std::string self = "/proc/self/fd/" + std::to_string(file.handle);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TemporaryName(file.target_entry, attempt);
    NoteHiddenName(file, candidate);
    int result =
        linkat(AT_FDCWD, self.c_str(), file.directory_handle, candidate.c_str(), AT_SYMLINK_FOLLOW);
    if (result != 0 && errno == ENOENT) {
      // No /proc: AT_EMPTY_PATH does the same where the process may use it.
      result = linkat(file.handle, "", file.directory_handle, candidate.c_str(), AT_EMPTY_PATH);
    }
    if (result == 0) {
      file.temporary_entry = candidate;
      return true;
    }
    ForgetHiddenName(file);
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

// Follows symbolic links from path to the file they finally name, which need
// not exist yet: the new file replaces that file, and the links stay.
bool FollowLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length < 0) return false;
    if (length == static_cast<ssize_t>(sizeof target)) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string next(target, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    if (!next.empty() && next[0] != '/' && slash != std::string::npos) {
      next = path.substr(0, slash + 1) + next;
    }
    path = next;
  }
  errno = ELOOP;
  return false;
}

void DiskOpenForReading(TextFile& file) {
  const std::string path = ResolveFileName(file.name);
  if (PendingIoError != 0) return;  // the name could not be looked up
  if (path.empty() || HasNul(path)) {
    PendingIoError = 2;
    return;
  }
  int handle;
  do {
    // O_NONBLOCK only keeps the open of a FIFO from hanging; it is cleared below.
    handle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    SetIoErrorFromErrno();
    return;
  }
  struct stat status;
  if (fstat(handle, &status) != 0) {
    SetIoErrorFromErrno();
    CloseHandle(handle);
    return;
  }
  // Only a regular file is read: a directory, a device (/dev/zero never
  // ends) or a FIFO (whose writer may never write) is not there as a file,
  // as FileExists says of it. Asked of the opened descriptor, so a swap
  // after the question cannot slip through.
  if (!S_ISREG(status.st_mode)) {
    CloseHandle(handle);
    PendingIoError = 2;
    return;
  }
  const int flags = fcntl(handle, F_GETFL);
  if (flags >= 0) fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
  file.handle = handle;
  file.mode = FileMode::Reading;
}

// The writer never touches the target until CloseFile: it writes a new file
// in the target's directory, unnamed where the file system allows it, so a
// kill leaves nothing behind. Where that file could not be renamed over the
// target, or would differ from it in owner or in links, the content is held
// for an in-place write at the close instead, and nothing is made on disk.
void DiskOpenForWriting(TextFile& file) {
  file.in_place = false;
  file.held_content.clear();
  std::string path = ResolveFileName(file.name);
  if (PendingIoError != 0) return;  // the name could not be looked up
  if (path.empty() || HasNul(path)) {
    PendingIoError = 2;
    return;
  }
  if (!FollowLinks(path)) {
    SetIoErrorFromErrno();
    return;
  }
  std::string directory = ".";
  std::string entry = path;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    directory = slash == 0 ? "/" : path.substr(0, slash);
    entry = path.substr(slash + 1);
  }
  if (entry.empty()) {  // "name/" can only be a directory
    PendingIoError = 5;
    return;
  }

  file.directory_handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file.directory_handle < 0) {
    SetIoErrorFromErrno();
    return;
  }
  file.target_entry = entry;
  file.mode = FileMode::Writing;  // from here on DiscardNewFile undoes everything
  if (!RegisterWriter(file)) {
    PendingIoError = 4;
    DiscardNewFile(file);
    return;
  }

  struct stat old;
  const bool replacing =
      fstatat(file.directory_handle, entry.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replacing && errno != ENOENT) {
    SetIoErrorFromErrno();
    DiscardNewFile(file);
    return;
  }
  const uid_t self = geteuid();
  if (replacing) {
    // A directory, a device or a pipe cannot be replaced by a file. Root may
    // write any file, so for root a file without a single write bit is what
    // its owner made it: read-only.
    if (!S_ISREG(old.st_mode) || (self == 0 && (old.st_mode & 0222) == 0)) {
      PendingIoError = 5;
      DiscardNewFile(file);
      return;
    }
    // Whether this user may write it is the kernel's answer, for the
    // effective ids: owner, group and other bits, ACLs, the immutable flag
    // (EPERM), a read-only mount (EROFS).
    if (faccessat(file.directory_handle, entry.c_str(), W_OK, AT_EACCESS) != 0) {
      SetIoErrorFromErrno();
      DiscardNewFile(file);
      return;
    }
    // Opening it for writing, without emptying it, asks what that does not:
    // an append-only file (chattr +a) may be added to but not rewritten. It
    // changes nothing in the file.
    const int probe = openat(file.directory_handle, entry.c_str(),
                             O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (probe < 0) {
      SetIoErrorFromErrno();
      DiscardNewFile(file);
      return;
    }
    close(probe);
    struct stat listing;
    if (fstat(file.directory_handle, &listing) != 0) {
      SetIoErrorFromErrno();
      DiscardNewFile(file);
      return;
    }
    // A rename would give only this one name the new content, when the file
    // has others; it is refused in a directory this user may not write (any
    // failure to say so counts as a refusal: the file itself may be
    // written), and in a sticky directory unless the file or the directory
    // is this user's, or the user is root.
    const bool other_names = old.st_nlink > 1;
    const bool directory_closed =
        faccessat(file.directory_handle, ".", W_OK | X_OK, AT_EACCESS) != 0;
    const bool sticky_refusal = (listing.st_mode & S_ISVTX) != 0 && self != 0 &&
                                self != old.st_uid && self != listing.st_uid;
    if (other_names || directory_closed || sticky_refusal) {
      file.in_place = true;
      file.write_failed = false;
      return;
    }
  }

  RemoveAbandonedTemporaries(file.directory_handle, entry);

  if (UnnamedTemporaries) {
    // 0666 less the umask: the permissions of an ordinary new file.
    file.handle = openat(file.directory_handle, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file.handle < 0) {
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        SetIoErrorFromErrno();
        DiscardNewFile(file);
        return;
      }
      UnnamedTemporaries = false;  // this file system has none; do not ask again
    }
  }
  if (file.handle < 0) {
    file.handle = CreateNamedTemporary(file);
    if (file.handle < 0) {
      SetIoErrorFromErrno();
      DiscardNewFile(file);
      return;
    }
  }
  if (replacing) {
    // Owner first: a change of owner clears the set-id bits that fchmod sets.
    // Only root may give the file away, and anyone else may give it only a
    // group of their own: a target that is another's, or has a group this
    // user is not in, keeps both only when it is written in place.
    if (fchown(file.handle, old.st_uid, old.st_gid) != 0) {
      RemoveNewFile(file);
      file.in_place = true;
      file.write_failed = false;
      return;
    }
    if (fchmod(file.handle, old.st_mode & 07777) != 0) {
      SetIoErrorFromErrno();
      DiscardNewFile(file);
      return;
    }
  }
  file.write_failed = false;
}

// Writes the held content over the target itself, which stays the same file:
// its mode, owner, group and every name it has are kept. A stop that is due
// comes first, with nothing written yet; the copy that follows is the one
// step a crash can leave half done.
void CommitInPlace(TextFile& file) {
  if (file.write_failed || PendingIoError != 0) {
    DiscardNewFile(file);
    return;
  }
  PollForStop();  // a stop unwinds from here; the stop drops the held content
  // Links were followed to this entry at the open. O_NONBLOCK keeps the open
  // from waiting if a FIFO has been put there since; it is refused below.
  do {
    file.handle = openat(file.directory_handle, file.target_entry.c_str(),
                         O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (file.handle < 0 && errno == EINTR);
  if (file.handle < 0) {
    SetIoErrorFromErrno();
    DiscardNewFile(file);
    return;
  }
  struct stat status;
  if (fstat(file.handle, &status) != 0) {
    SetIoErrorFromErrno();
    DiscardNewFile(file);
    return;
  }
  if (!S_ISREG(status.st_mode)) {
    PendingIoError = 5;
    DiscardNewFile(file);
    return;
  }
  const int flags = fcntl(file.handle, F_GETFL);
  if (flags >= 0) fcntl(file.handle, F_SETFL, flags & ~O_NONBLOCK);

  // A full disk or the size limit halfway through the copy would leave a
  // file that is neither the old nor the new one: the room is asked for
  // first, while the old content is still whole. The blocks are reserved
  // past the end without changing the file's size; a file system that
  // cannot reserve them goes without.
  const std::string& content = file.held_content;
  struct rlimit size_limit {};
  if (getrlimit(RLIMIT_FSIZE, &size_limit) == 0 && size_limit.rlim_cur != RLIM_INFINITY &&
      content.size() > size_limit.rlim_cur) {
    PendingIoError = 101;
    DiscardNewFile(file);
    return;
  }
  if (!content.empty() &&
      fallocate(file.handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS && errno != EINTR) {
    SetIoErrorFromErrno();
    DiscardNewFile(file);
    return;
  }

  // From offset 0, in pieces well below the most one write takes (about
  // 2 GiB), so that a short write means what it means in DiskTransfer: the
  // disk or the size limit is reached.
  constexpr std::size_t Piece = std::size_t{1} << 20;
  std::size_t written = 0;
  while (written < content.size()) {
    const std::size_t piece = std::min(Piece, content.size() - written);
    ssize_t count;
    do {
      count = write(file.handle, content.data() + written, piece);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      SetIoErrorFromErrno();
      DiscardNewFile(file);
      return;
    }
    if (static_cast<std::size_t>(count) < piece) {
      PendingIoError = 101;
      DiscardNewFile(file);
      return;
    }
    written += piece;
  }
  // The old content may be longer: its tail goes.
  int result;
  do {
    result = ftruncate(file.handle, static_cast<off_t>(content.size()));
  } while (result != 0 && errno == EINTR);
  if (result != 0 || fsync(file.handle) != 0) {
    SetIoErrorFromErrno();
    DiscardNewFile(file);
    return;
  }
  // The data is synced already: a failing close loses nothing.
  if (close(file.handle) != 0 && errno != EINTR) {
    AddStopWarning("kalvor: " + file.target_entry +
                   " is written; closing it failed: " + std::strerror(errno));
  }
  file.handle = -1;
  DiscardNewFile(file);
}

// Puts the complete new file in place of the target: synced data, then one
// rename, then the synced directory. Any failure before the rename keeps the
// old target. The commit is one step: a stop that comes during the sync or
// the link is acted on just before the rename, with the old target kept;
// once the rename is made the run is complete, and what fails after it
// cannot make the new file any less in place, so it is only reported.
void CommitNewFile(TextFile& file) {
  if (file.write_failed || PendingIoError != 0) {
    DiscardNewFile(file);
    return;
  }
  if (fsync(file.handle) != 0) {
    SetIoErrorFromErrno();
    DiscardNewFile(file);
    return;
  }
  if (file.temporary_entry.empty() && !LinkUnnamed(file)) {
    SetIoErrorFromErrno();
    DiscardNewFile(file);
    return;
  }
  PollForStop();  // a stop unwinds from here; the stop discards the new file
  if (renameat(file.directory_handle, file.temporary_entry.c_str(), file.directory_handle,
               file.target_entry.c_str()) != 0) {
    SetIoErrorFromErrno();
    DiscardNewFile(file);
    return;
  }
  ForgetHiddenName(file);
  file.temporary_entry.clear();  // it is the target now
  const std::string shown = file.target_entry;
  // The data is synced already: a failing close loses nothing.
  if (close(file.handle) != 0 && errno != EINTR) {
    AddStopWarning("kalvor: " + shown + " is written; closing it failed: " + std::strerror(errno));
  }
  file.handle = -1;
  // Without this the rename may not survive a power cut. Some file systems
  // cannot sync a directory (EINVAL): there is nothing more to do there.
  if (fsync(file.directory_handle) != 0 && errno != EINVAL) {
    AddStopWarning("kalvor: " + shown + " is written; syncing its directory failed: " +
                   std::strerror(errno));
  }
  DiscardNewFile(file);
}

void DiskOpen(TextFile& file, FileMode requested) {
  if (requested == FileMode::Reading) {
    DiskOpenForReading(file);
  } else {
    DiskOpenForWriting(file);
  }
}

void DiskTransfer(TextFile& file) {
  // A file may be endless (a sparse file of many gigabytes, a single line
  // without an end): a stop due is acted on here, every 128 bytes.
  PollForStop();
  if (file.mode == FileMode::Reading) {
    RefillBuffer(file);
    return;
  }
  if (file.in_place) {
    // Held until the close; running out of memory throws std::bad_alloc,
    // which stops the program with 203.
    file.held_content.append(reinterpret_cast<const char*>(file.buffer.data()), file.position);
    file.position = 0;
    return;
  }
  ssize_t count;
  do {
    count = write(file.handle, file.buffer.data(), file.position);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    SetIoErrorFromErrno();
    file.write_failed = true;
  } else if (count < file.position) {
    // A disk file takes fewer bytes only when it is full (or at its size
    // limit); trying the rest would only fail again.
    PendingIoError = 101;
    file.write_failed = true;
  }
  file.position = 0;
}

void DiskClose(TextFile& file) {
  if (file.mode == FileMode::Writing) {
    if (file.in_place) {
      CommitInPlace(file);
    } else {
      CommitNewFile(file);
    }
    return;
  }
  CloseHandle(file.handle);
}

// ---- The standard streams, until the console binds its own driver ----

void StandardOpen(TextFile& file, FileMode requested) {
  file.mode = requested;
  file.handle = requested == FileMode::Reading ? STDIN_FILENO : STDOUT_FILENO;
}

void StandardTransfer(TextFile& file) {
  if (file.mode == FileMode::Reading) {
    RefillBuffer(file);
    return;
  }
  std::size_t written = 0;
  while (written < file.position) {
    const ssize_t count = write(file.handle, file.buffer.data() + written, file.position - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      SetIoErrorFromErrno();
      break;
    }
    if (count == 0) {  // took nothing: as a disk that is full
      PendingIoError = 101;
      break;
    }
    written += static_cast<std::size_t>(count);
  }
  file.position = 0;
}

// Output is flushed after each statement, so a prompt shows at once. The
// streams' descriptors belong to the process: closing them does nothing.
const TextFileDriver StandardInputDriver = {StandardOpen, StandardTransfer, nullptr, nullptr};
const TextFileDriver StandardOutputDriver = {StandardOpen, StandardTransfer, StandardTransfer,
                                             nullptr};

void StartStandardStream(TextFile& file, const TextFileDriver& driver, FileMode mode) {
  file.name = ShortString{};
  file.mode = FileMode::Closed;
  file.handle = -1;
  file.position = 0;
  file.fill = 0;
  file.skip_line_feed = false;
  file.driver = &driver;
  driver.open(file, mode);
}

// ---- The layer ----

const TextFileDriver& DriverOf(TextFile& file) {
  if (file.driver == nullptr) file.driver = &DiskDriver;
  return *file.driver;
}

void Transfer(TextFile& file) {
  const TextFileDriver& driver = DriverOf(file);
  if (driver.transfer != nullptr) {
    driver.transfer(file);
  } else {
    file.position = 0;
    file.fill = 0;
  }
}

void FlushAfterStatement(TextFile& file) {
  if (PendingIoError != 0) return;
  const TextFileDriver& driver = DriverOf(file);
  if (driver.flush != nullptr) driver.flush(file);
}

void CloseOpenFile(TextFile& file) {
  if (file.mode == FileMode::Writing) {
    if (PendingIoError == 0 && file.position > 0) Transfer(file);
    if (PendingIoError != 0) file.write_failed = true;
  }
  const TextFileDriver& driver = DriverOf(file);
  if (driver.close != nullptr) driver.close(file);
  file.mode = FileMode::Closed;
  file.position = 0;
  file.fill = 0;
  file.skip_line_feed = false;
}

// Whatever file was open under this record goes, without a trace on disk.
void DropOpenFile(TextFile& file) {
  if (IsRegisteredWriter(file)) {
    DiscardNewFile(file);
  } else if (file.driver == &DiskDriver) {
    CloseHandle(file.handle);
  }
  file.mode = FileMode::Closed;
}

void OpenWith(TextFile& file, FileMode requested) {
  if (file.mode != FileMode::Closed) CloseOpenFile(file);
  file.position = 0;
  file.fill = 0;
  file.skip_line_feed = false;
  file.write_failed = false;
  DriverOf(file).open(file, requested);
}

// The next byte to read, refilling the buffer when it is used up; -1 at the
// physical end or after a failed refill.
int PeekByte(TextFile& file) {
  for (;;) {
    if (file.position >= file.fill) {
      Transfer(file);
      if (PendingIoError != 0 || file.position >= file.fill) return -1;
    }
    if (file.skip_line_feed) {
      // The LF of a CR LF may arrive with the next refill: CR as byte 128 and
      // LF as byte 129 are still one line end.
      file.skip_line_feed = false;
      if (file.buffer[file.position] == LineFeed) {
        ++file.position;
        continue;
      }
    }
    return file.buffer[file.position];
  }
}

bool ReadyToWrite(TextFile& file) {
  if (PendingIoError != 0) return false;
  if (file.mode != FileMode::Writing) {
    PendingIoError = 105;
    return false;
  }
  return true;
}

bool PutByte(TextFile& file, std::uint8_t byte) {
  if (file.position >= file.buffer.size()) {
    Transfer(file);
    if (PendingIoError != 0) return false;
    if (file.position >= file.buffer.size()) file.position = 0;
  }
  file.buffer[file.position++] = byte;
  return true;
}

void PutText(TextFile& file, const ShortString& text) {
  for (int i = 0; i < text.length; ++i) {
    if (!PutByte(file, text.chars[i])) return;
  }
}

// Closes a console stream at the stop: what it holds is shown, whatever
// failure the body left pending.
void CloseConsoleStream(TextFile& stream) {
  if (stream.mode == FileMode::Closed) return;
  PendingIoError = 0;
  try {
    CloseFile(stream);
  } catch (const ProgramStopped&) {
    // The run's end is decided before the streams close.
  }
  PendingIoError = 0;
}

// The last step of every stop, after the exit hooks.
void FinishFiles() {
  CloseConsoleStream(ConsoleInput);
  CloseConsoleStream(ConsoleOutput);
  DiscardUnfinishedFiles();
}

}  // namespace

TextFile::~TextFile() { DropOpenFile(*this); }

void StartTextLayer() {
  DiscardUnfinishedFiles();
  PendingIoError = 0;
  UnnamedTemporaries = true;
  StartStopLayer();
  SetFinalStopStep(FinishFiles);
  StartStandardStream(ConsoleInput, StandardInputDriver, FileMode::Reading);
  StartStandardStream(ConsoleOutput, StandardOutputDriver, FileMode::Writing);
}

void AssignFile(TextFile& file, const ShortString& name) {
  if (file.mode != FileMode::Closed) DropOpenFile(file);
  file.name = name;
  file.mode = FileMode::Closed;
  file.handle = -1;
  file.position = 0;
  file.fill = 0;
  file.driver = &DiskDriver;
  file.skip_line_feed = false;
  file.write_failed = false;
}

void OpenForReading(TextFile& file) { OpenWith(file, FileMode::Reading); }

void OpenForWriting(TextFile& file) { OpenWith(file, FileMode::Writing); }

ShortString ReadLine(TextFile& file) {
  ShortString line;
  if (PendingIoError != 0) return line;
  if (file.mode != FileMode::Reading) {
    PendingIoError = 104;
    return line;
  }
  int byte = PeekByte(file);
  while (byte >= 0 && byte != CarriageReturn && byte != EndOfData) {
    // Past 255 characters the rest of the line is passed over.
    if (line.length < line.chars.size()) {
      line.chars[line.length++] = static_cast<std::uint8_t>(byte);
    }
    ++file.position;
    byte = PeekByte(file);
  }
  if (byte == CarriageReturn) {
    ++file.position;
    file.skip_line_feed = true;
  }
  FlushAfterStatement(file);
  return line;
}

bool AtEnd(TextFile& file) {
  if (PendingIoError != 0) return false;
  if (file.mode != FileMode::Reading) {
    PendingIoError = 104;
    return false;
  }
  const int byte = PeekByte(file);
  if (PendingIoError != 0) return false;
  return byte < 0 || byte == EndOfData;
}

void WriteText(TextFile& file, const ShortString& text) {
  if (!ReadyToWrite(file)) return;
  PutText(file, text);
  FlushAfterStatement(file);
}

void WriteChar(TextFile& file, std::uint8_t character) {
  if (!ReadyToWrite(file)) return;
  PutByte(file, character);
  FlushAfterStatement(file);
}

void WriteLine(TextFile& file, const ShortString& text) {
  if (!ReadyToWrite(file)) return;
  PutText(file, text);
  if (PendingIoError == 0 && PutByte(file, CarriageReturn)) PutByte(file, LineFeed);
  FlushAfterStatement(file);
}

void CloseFile(TextFile& file) {
  if (file.mode == FileMode::Closed) {
    if (PendingIoError == 0) PendingIoError = 103;
    return;
  }
  CloseOpenFile(file);
}

void RemoveUnfinishedFilesInSignal() {
  for (const HiddenName& hidden : HiddenNames) {
    const int directory = hidden.directory;
    if (directory >= 0) unlinkat(directory, hidden.entry, 0);
  }
}

void DiscardUnfinishedFiles() {
  for (TextFile* file : OpenWriters) {
    if (file != nullptr) DiscardNewFile(*file);
  }
}
