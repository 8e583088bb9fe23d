// The disk file under a text file: reading a regular file, and the writer
// that never leaves its target half-written (a new file renamed over the
// target at a complete close, or, where a rename cannot keep the target as
// it was, the content held and written over it, with a copy of the old
// content kept aside until the new one is synced). Owns the list of open
// writers, whose unfinished files a stop or a crash removes (a crash keeps
// the copy of an old content).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "text/disk_file.h"
#include "text/interrupted_calls.h"
#include "text/io_error.h"
#include "text/open_writers.h"
#include "text/posix/unsupported_posix.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(50);

bool UnnamedTemporaries = true;

namespace {

// The name each writer's new file has, or may be about to have, beside its
// target, kept where a crash handler can reach it without building anything:
// a descriptor of -1 means none. The name is written before the descriptor.
struct HiddenName {
  volatile std::sig_atomic_t directory = -1;
  char entry[256] = {};
};
HiddenName HiddenNames[kMaxOpenWriters];

// Notes name as the new file's, from before the call that may give it.
void NoteHiddenName(const DiskWriter& writer, const std::string& name) {
  const int slot = WriterSlot(writer);
  if (slot < 0 || name.size() >= sizeof HiddenNames[slot].entry) return;
  HiddenNames[slot].directory = -1;
  name.copy(HiddenNames[slot].entry, name.size());
  HiddenNames[slot].entry[name.size()] = '\0';
  HiddenNames[slot].directory = writer.directory_handle;
}

void ForgetHiddenName(const DiskWriter& writer) {
  const int slot = WriterSlot(writer);
  if (slot >= 0) HiddenNames[slot].directory = -1;
}

void CloseHandle(int& handle) {
  if (handle < 0) return;
  close(handle);  // after EINTR the descriptor is gone on Linux: no retry
  handle = -1;
}

// Closes a writer's new file and removes it where it has a name.
void RemoveNewFile(DiskWriter& writer) {
  CloseHandle(writer.handle);
  if (!writer.temporary_entry.empty() && writer.directory_handle >= 0) {
    unlinkat(writer.directory_handle, writer.temporary_entry.c_str(), 0);
  }
  ForgetHiddenName(writer);
  writer.temporary_entry.clear();
}

// Closes the copy of an in-place target's old content, and removes it unless
// the target was touched and the commit has not said the target is whole.
void ReleaseCopy(DiskWriter& writer) {
  CloseHandle(writer.copy_handle);
  if (!writer.target_touched && !writer.copy_entry.empty() && writer.copy_directory >= 0) {
    unlinkat(writer.copy_directory, writer.copy_entry.c_str(), 0);
  }
  writer.copy_entry.clear();
  writer.copy_path.clear();
  if (writer.copy_directory != writer.directory_handle) CloseHandle(writer.copy_directory);
  writer.copy_directory = -1;
  writer.target_touched = false;
}

// Throws away a writer's new file, or the content it holds for an in-place
// write: the target stays as it was.
void DiscardNewFile(DiskWriter& writer) {
  RemoveNewFile(writer);
  ReleaseCopy(writer);
  CloseHandle(writer.target_handle);
  writer.in_place = false;
  std::string().swap(writer.held_content);  // gives the memory back; cannot throw
  writer.target_entry.clear();
  CloseHandle(writer.directory_handle);
  ForgetHiddenName(writer);
  UnregisterWriter(writer);
}

// The way out of every failure of an open or a commit: the failure's code
// is set, errno's or code with its reason, and what the writer made or
// holds goes, so the target stays as it was.
void Fail(DiskWriter& writer) {
  SetIoErrorFromErrno();
  DiscardNewFile(writer);
}

void Fail(DiskWriter& writer, std::uint16_t code, const char* reason) {
  SetIoErrorWithReason(code, reason);
  DiscardNewFile(writer);
}

// As Fail, for a failure to look into the target's directory or to make a
// file in it, explained as the directory's.
void FailInDirectory(DiskWriter& writer, const std::string& directory) {
  SetIoErrorInDirectory(directory.c_str());
  DiscardNewFile(writer);
}

// 64 bits no other user can foresee: the kernel's random bytes, or where
// it has none to give yet, the clock's nanoseconds stirred (a name guessed
// then only costs the writer another try).
unsigned long long UnforeseeableNumber() {
  unsigned long long number = 0;
  if (getrandom(&number, sizeof number, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof number)) {
    return number;
  }
  static unsigned long long stirred = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  stirred += 0x9E3779B97F4A7C15ULL ^ (static_cast<unsigned long long>(now.tv_sec) << 30) ^
             static_cast<unsigned long long>(now.tv_nsec);
  number = stirred;
  number = (number ^ (number >> 30)) * 0xBF58476D1CE4E5B9ULL;
  number = (number ^ (number >> 27)) * 0x94D049BB133111EBULL;
  return number ^ (number >> 31);
}

// A hidden name beside the target for its new file, made anew for each try:
// PID-NUMBER-ATTEMPT. The process id tells a later run whether the file is
// abandoned; the random number keeps anyone else who may write the
// directory (a sticky one shared with other users) from making the name
// first and so refusing every try.
std::string TemporaryName(const std::string& target_entry, unsigned attempt) {
  // Cut the target's part so the whole stays within the 255 bytes of a name.
  return "." + target_entry.substr(0, 200) + "." + std::to_string(getpid()) + "-" +
         std::to_string(UnforeseeableNumber()) + "-" + std::to_string(attempt) + ".tmp";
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
  // The middle is PID-NUMBER-ATTEMPT.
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

int CreateNamedTemporary(DiskWriter& writer) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TemporaryName(writer.target_entry, attempt);
    NoteHiddenName(writer, candidate);
    const int handle = openat(writer.directory_handle, candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle >= 0) {
      writer.temporary_entry = candidate;
      return handle;
    }
    ForgetHiddenName(writer);  // the name is another's, or was never made
    if (errno != EEXIST && errno != EINTR) return -1;
  }
  errno = EEXIST;
  return -1;
}

#ifdef KALVOR_HAS_O_TMPFILE
// Gives the unnamed new file a temporary name, so it can be renamed over the
// target in one step.
bool LinkUnnamed(DiskWriter& writer) {
  const std::string self = "/proc/self/fd/" + std::to_string(writer.handle);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TemporaryName(writer.target_entry, attempt);
    NoteHiddenName(writer, candidate);
    int result = RetryInterrupted([&] {
      return linkat(AT_FDCWD, self.c_str(), writer.directory_handle, candidate.c_str(),
                    AT_SYMLINK_FOLLOW);
    });
    if (result != 0 && errno == ENOENT) {
      // No /proc: AT_EMPTY_PATH does the same where the process may use it.
      result = RetryInterrupted([&] {
        return linkat(writer.handle, "", writer.directory_handle, candidate.c_str(), AT_EMPTY_PATH);
      });
    }
    if (result == 0) {
      writer.temporary_entry = candidate;
      return true;
    }
    ForgetHiddenName(writer);
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}
#endif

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

// Opens the target's entry, never through a link and without waiting on a
// FIFO, with access (O_RDWR or O_WRONLY).
int OpenTarget(int directory, const std::string& entry, int access) {
  return RetryInterrupted([&] {
    return openat(directory, entry.c_str(),
                  access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  });
}

// Makes the writer an in-place one that writes through the target's
// descriptor, or refuses a target it could not read back: without a copy
// of the old content, a failure halfway would lose it.
void KeepTargetForInPlace(DiskWriter& writer) {
  const int flags = fcntl(writer.target_handle, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) {
    Fail(writer, 5, "it may not be read, so no copy of its old content can be kept");
    return;
  }
  fcntl(writer.target_handle, F_SETFL, flags & ~O_NONBLOCK);
  writer.in_place = true;
  writer.write_failed = false;
}

// Opens the writer's directory and registers the writer; false with the
// code set where either fails. Failures to open the directory, look into
// it or make a file in it are the directory's, and explained as such.
bool OpenTargetDirectory(DiskWriter& writer, const std::string& directory,
                         const std::string& entry) {
  writer.directory_handle =
      RetryInterrupted([&] { return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (writer.directory_handle < 0) {
    SetIoErrorInDirectory(directory.c_str());
    return false;
  }
  writer.target_entry = entry;  // from here on DiscardNewFile undoes everything
  writer.directory_path = directory.starts_with('/') ? directory
                          : directory == "."         ? CurrentDirectoryName()
                                                     : CurrentDirectoryName() + "/" + directory;
  if (!RegisterWriter(writer)) {
    Fail(writer, 4, nullptr);
    return false;
  }
  return true;
}

// How an existing target is to be written, or that it may not be.
enum class TargetRoute { Refused, Renamed, InPlace };

// Opens the existing target for the in-place path, which writes through
// this descriptor and no other: without following a link, without emptying
// it, and read as well (for the copy of its old content) where this user
// may read it. It must be the file just examined. False, the writer
// closed, where it cannot be had.
bool OpenExaminedTarget(DiskWriter& writer, const struct stat& old) {
  // Opening it for writing asks what the access check does not: an
  // append-only file (chattr +a) may be added to but not rewritten.
  writer.target_handle = OpenTarget(writer.directory_handle, writer.target_entry, O_RDWR);
  if (writer.target_handle < 0 && errno == EACCES) {
    writer.target_handle = OpenTarget(writer.directory_handle, writer.target_entry, O_WRONLY);
  }
  struct stat opened;
  if (writer.target_handle < 0 || fstat(writer.target_handle, &opened) != 0) {
    Fail(writer);
    return false;
  }
  if (opened.st_dev != old.st_dev || opened.st_ino != old.st_ino) {
    Fail(writer, 5, "another file took its name while it was opened");
    return false;
  }
  return true;
}

// Whether an existing target (old) may be written at all, and whether a
// rename would keep it as it was or it is written in place.
TargetRoute RouteForTarget(DiskWriter& writer, const struct stat& old) {
  const uid_t self = geteuid();
  // A directory, a device or a pipe cannot be replaced by a writer. Root may
  // write any file, so for root a file without a single write bit is what
  // its owner made it: read-only.
  if (!S_ISREG(old.st_mode) || (self == 0 && (old.st_mode & 0222) == 0)) {
    Fail(writer, 5,
         S_ISDIR(old.st_mode)   ? "it is a directory"
         : S_ISREG(old.st_mode) ? "the file is read-only"
                                : "not a regular file");
    return TargetRoute::Refused;
  }
  // Whether this user may write it is the kernel's answer, for the
  // effective ids: owner, group and other bits, ACLs, the immutable flag
  // (EPERM), a read-only mount (EROFS).
  if (faccessat(writer.directory_handle, writer.target_entry.c_str(), W_OK, AT_EACCESS) != 0) {
    Fail(writer);
    return TargetRoute::Refused;
  }
  if (!OpenExaminedTarget(writer, old)) return TargetRoute::Refused;
  struct stat listing;
  if (fstat(writer.directory_handle, &listing) != 0) {
    Fail(writer);
    return TargetRoute::Refused;
  }
  // A rename would give only this one name the new content, when the file
  // has others; it is refused in a directory this user may not write (any
  // failure to say so counts as a refusal: the file itself may be
  // written), and in a sticky directory unless the file or the directory
  // is this user's, or the user is root.
  const bool other_names = old.st_nlink > 1;
  const bool directory_closed =
      faccessat(writer.directory_handle, ".", W_OK | X_OK, AT_EACCESS) != 0;
  const bool sticky_refusal =
      (listing.st_mode & S_ISVTX) != 0 && self != 0 && self != old.st_uid && self != listing.st_uid;
  return other_names || directory_closed || sticky_refusal ? TargetRoute::InPlace
                                                           : TargetRoute::Renamed;
}

// Makes the writer's new file beside the target: unnamed where the file
// system allows it, so a kill leaves nothing behind, else under a hidden
// name. False, the writer closed, where it cannot be made.
bool CreateNewFile(DiskWriter& writer, const std::string& directory) {
#ifdef KALVOR_HAS_O_TMPFILE
  if (UnnamedTemporaries) {
    // 0666 less the umask: the permissions of an ordinary new writer.
    writer.handle = RetryInterrupted([&] {
      return openat(writer.directory_handle, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    });
    if (writer.handle < 0) {
      if (!IsUnsupported(errno) && errno != EISDIR && errno != EINVAL) {
        FailInDirectory(writer, directory);
        return false;
      }
      UnnamedTemporaries = false;  // this file system has none; do not ask again
    }
  }
#endif
  if (writer.handle < 0) {
    writer.handle = CreateNamedTemporary(writer);
    if (writer.handle < 0) {
      FailInDirectory(writer, directory);
      return false;
    }
  }
  return true;
}

// Gives the new file the old target's owner, group and mode. False where
// the writer went another way: in place for an owner or a group this user
// may not give, closed after any other failure.
bool TakeOverOwnerAndMode(DiskWriter& writer, const struct stat& old) {
  // Owner first: a change of owner clears the set-id bits that fchmod sets.
  // Only root may give the file away, and anyone else may give it only a
  // group of their own: a target that is another's, or has a group this
  // user is not in, keeps both only when it is written in place.
  if (RetryInterrupted([&] { return fchown(writer.handle, old.st_uid, old.st_gid); }) != 0) {
    RemoveNewFile(writer);
    KeepTargetForInPlace(writer);
    return false;
  }
  if (RetryInterrupted([&] { return fchmod(writer.handle, old.st_mode & 07777); }) != 0) {
    Fail(writer);
    return false;
  }
  if ((old.st_mode & (S_ISUID | S_ISGID)) != 0) writer.set_id_mode = old.st_mode & 07777;
  return true;
}

}  // namespace

// The writer never touches the target until its commit: it writes a new file
// in the target's directory, unnamed where the file system allows it, so a
// kill leaves nothing behind. Where that file could not be renamed over the
// target, or would differ from it in owner or in links, the content is held
// for an in-place write at the close instead, through the target's own
// descriptor kept from here, and nothing is made on disk.
void OpenDiskWriter(DiskWriter& writer, std::string path) {
  writer.in_place = false;
  writer.held_content.clear();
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
    SetIoErrorWithReason(5, "it is a directory");
    return;
  }
  if (!OpenTargetDirectory(writer, directory, entry)) return;

  struct stat old;
  const bool replacing =
      fstatat(writer.directory_handle, entry.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!replacing && errno != ENOENT) {
    FailInDirectory(writer, directory);
    return;
  }
  if (replacing) {
    const TargetRoute route = RouteForTarget(writer, old);
    if (route == TargetRoute::Refused) return;
    if (route == TargetRoute::InPlace) {
      KeepTargetForInPlace(writer);
      return;
    }
  }
  RemoveAbandonedTemporaries(writer.directory_handle, entry);
  if (!CreateNewFile(writer, directory)) return;
  if (replacing && !TakeOverOwnerAndMode(writer, old)) return;
  CloseHandle(writer.target_handle);  // a rename replaces it
  writer.write_failed = false;
}

namespace {

// In pieces well below the most one call takes (about 2 GiB).
constexpr std::size_t Piece = std::size_t{1} << 20;

// Writes count bytes at offset through handle (at its position where offset
// is negative); false with errno set where it fails, ENOSPC for a short
// write: a disk file takes fewer bytes only when it is full or at its size
// limit, and trying the rest would only fail again.
bool WriteAt(int handle, const char* bytes, std::size_t count, off_t offset) {
  std::size_t written = 0;
  while (written < count) {
    const std::size_t piece = std::min(Piece, count - written);
    const ssize_t done =
        offset < 0 ? write(handle, bytes + written, piece)
                   : pwrite(handle, bytes + written, piece, offset + static_cast<off_t>(written));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (static_cast<std::size_t>(done) < piece) {
      errno = ENOSPC;
      return false;
    }
    written += piece;
  }
  return true;
}

// Copies the first size bytes of from to the same offsets of to (to a new
// file at its position, where appending is true); false with errno set
// where it fails (EIO for a source that ends early).
bool CopyBytes(int from, int to, off_t size, bool appending) {
  // Not taken from the heap: putting the old content back must not run out
  // of memory.
  static char buffer[64 * 1024];
  off_t done = 0;
  while (done < size) {
    const std::size_t want =
        std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(size - done));
    const ssize_t got = pread(from, buffer, want, done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      errno = EIO;
      return false;
    }
    if (!WriteAt(to, buffer, static_cast<std::size_t>(got), appending ? -1 : done)) return false;
    done += got;
  }
  return true;
}

bool TruncateTo(int handle, off_t size) {
  return RetryInterrupted([&] { return ftruncate(handle, size); }) == 0;
}

bool Sync(int handle) {
  return RetryInterrupted([&] { return fsync(handle); }) == 0;
}

// Reserves the blocks for the first size bytes of handle without changing
// its size: 0, or -1 with errno set, ENOTSUP where the system has no such
// call and the writes then find out whether there is room.
int ReserveBlocks(int handle, off_t size) {
#ifdef KALVOR_HAS_FALLOCATE
  return fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, size);
#else
  (void)handle;
  (void)size;
  errno = ENOTSUP;
  return -1;
#endif
}

// Eight letters or digits that another user cannot guess.
std::string UnguessableLetters() {
  static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned long long number = UnforeseeableNumber();
  std::string letters;
  for (int letter = 0; letter < 8; ++letter) {
    letters += Alphabet[number % (sizeof Alphabet - 1)];
    number /= sizeof Alphabet - 1;
  }
  return letters;
}

// The user's directory for temporary files: $TMPDIR where it names one, else
// /tmp.
std::string TemporaryDirectory() {
  const char* named = getenv("TMPDIR");
  if (named != nullptr && named[0] == '/') return named;
  return "/tmp";
}

// Makes the copy of the old content (size bytes) in directory, as a new file
// only this user may read, and syncs it; false with errno set, and nothing
// left there, where that fails.
bool MakeCopyIn(DiskWriter& writer, int directory, const std::string& directory_path,
                const std::string& prefix, off_t size) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string entry = prefix + UnguessableLetters() + ".old";
    const int handle = RetryInterrupted([&] {
      return openat(directory, entry.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
    });
    if (handle < 0 && errno == EEXIST) continue;  // another's name: another try
    if (handle < 0) return false;
    writer.copy_handle = handle;
    writer.copy_directory = directory;
    writer.copy_entry = entry;
    writer.copy_path = directory_path + (directory_path.ends_with('/') ? "" : "/") + entry;
    if (CopyBytes(writer.target_handle, handle, size, true) && Sync(handle)) {
      // The copy's name should survive a power cut too; a directory that
      // cannot be synced leaves only that.
      fsync(directory);
      return true;
    }
    const int error = errno;
    CloseHandle(writer.copy_handle);
    unlinkat(directory, entry.c_str(), 0);
    writer.copy_directory = -1;
    writer.copy_entry.clear();
    writer.copy_path.clear();
    errno = error;
    return false;
  }
  errno = EEXIST;
  return false;
}

// The copy goes beside the target where its directory takes it, else in the
// user's temporary directory.
bool MakeCopy(DiskWriter& writer, off_t size) {
  const std::string hidden = "." + writer.target_entry.substr(0, 200) + ".";
  if (MakeCopyIn(writer, writer.directory_handle, writer.directory_path, hidden, size)) return true;
  const std::string elsewhere = TemporaryDirectory();
  const int directory =
      RetryInterrupted([&] { return open(elsewhere.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (directory < 0) return false;
  const std::string named = "kalvor-" + writer.target_entry.substr(0, 200) + ".";
  if (MakeCopyIn(writer, directory, elsewhere, named, size)) return true;
  const int error = errno;
  close(directory);
  errno = error;
  return false;
}

// The explanation of a damaged target, kept for the report after the stop.
char DamageLine[4096 + 512];

// Stops a failed in-place write with failure's code once the old content is
// back and synced (only the part beyond the old end to take away, where the
// old content was not yet written over); where even that fails the target
// is damaged: the stop has its own code, and the copy is kept and named.
void StopInPlace(DiskWriter& writer, int failure, off_t old_size, bool old_part_written) {
  // Shortening first gives back the blocks the new content took, so that
  // writing the old content again needs none that the disk may lack.
  if (TruncateTo(writer.target_handle, old_size) &&
      (!old_part_written || CopyBytes(writer.copy_handle, writer.target_handle, old_size, false)) &&
      Sync(writer.target_handle)) {
    writer.target_touched = false;  // whole again: the copy goes
    errno = failure;
    Fail(writer);
    return;
  }
  const int restore_failure = errno;
  std::snprintf(DamageLine, sizeof DamageLine,
                "%s, and putting its old content back failed too (%s): it is damaged; its old "
                "content is kept in %s",
                std::strerror(failure), std::strerror(restore_failure), writer.copy_path.c_str());
  Fail(writer, 29, DamageLine);  // closes the copy and keeps it: the target was touched
}

// The target's status (status), where the name still gives the file
// opened at the open: another may have put something else under it since
// (a link to a file of this user's, a FIFO), and then this run's file is
// not there any more and nothing is written. False, the writer closed,
// where it is not.
bool TargetStillThere(DiskWriter& writer, struct stat& status) {
  if (fstat(writer.target_handle, &status) != 0) {
    Fail(writer);
    return false;
  }
  struct stat named;
  if (fstatat(writer.directory_handle, writer.target_entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      named.st_dev != status.st_dev || named.st_ino != status.st_ino) {
    Fail(writer, 5, "another file has taken its name since it was opened");
    return false;
  }
  return true;
}

// Asks for the size limit and the room of the held content while nothing
// is touched: a file system that cannot reserve blocks goes without, and a
// full disk is then met beyond the old end, undone by shortening again.
// False, the writer closed, where either is refused.
bool RoomForHeldContent(DiskWriter& writer) {
  const std::string& content = writer.held_content;
  struct rlimit size_limit {};
  if (getrlimit(RLIMIT_FSIZE, &size_limit) == 0 && size_limit.rlim_cur != RLIM_INFINITY &&
      content.size() > size_limit.rlim_cur) {
    Fail(writer, 101, "the file would grow past its size limit");
    return false;
  }
  if (!content.empty() &&
      ReserveBlocks(writer.target_handle, static_cast<off_t>(content.size())) != 0 &&
      !IsUnsupported(errno) && errno != ENOSYS && errno != EINTR) {
    Fail(writer);
    return false;
  }
  return true;
}

// Writes the held content over the target, whose old content (old_size
// bytes) is copied aside: the part beyond the old end first, which destroys
// nothing, then the rest over the old content, and syncs it. Any failure
// puts the old content back from the copy and stops. False, the writer
// closed, where it failed.
bool WriteOverTarget(DiskWriter& writer, const struct stat& status) {
  const std::string& content = writer.held_content;
  const off_t old_size = status.st_size;
  const off_t new_size = static_cast<off_t>(content.size());
  const std::size_t over_old = static_cast<std::size_t>(std::min(new_size, old_size));
  writer.target_touched = true;
  if (new_size > old_size && !WriteAt(writer.target_handle, content.data() + over_old,
                                      content.size() - over_old, old_size)) {
    StopInPlace(writer, errno, old_size, false);
    return false;
  }
  if (!WriteAt(writer.target_handle, content.data(), over_old, 0) ||
      (new_size < old_size && !TruncateTo(writer.target_handle, new_size))) {
    StopInPlace(writer, errno, old_size, true);
    return false;
  }
  // A write by anyone but root clears the set-id bits; only the owner (or
  // root) may set them again.
  if ((status.st_mode & (S_ISUID | S_ISGID)) != 0 &&
      RetryInterrupted([&] { return fchmod(writer.target_handle, status.st_mode & 07777); }) != 0) {
    AddStopWarning(
        "kalvor: " + writer.target_entry +
        " lost its set-id bits to the write; setting them again failed: " + std::strerror(errno));
  }
  if (!Sync(writer.target_handle)) {
    StopInPlace(writer, errno, old_size, true);
    return false;
  }
  return true;
}

// Writes the held content over the target itself, through the descriptor
// opened and checked at the open, so that it stays the same file: its
// mode, owner, group and every name it has are kept. A stop that is due
// comes first, with nothing written yet. The old content is copied aside
// and synced before the target is touched, and a kill after the copy is
// made leaves it.
void CommitInPlace(DiskWriter& writer) {
  if (writer.write_failed || PendingIoError != 0) {
    DiscardNewFile(writer);
    return;
  }
  PollForStop();  // a stop unwinds from here; the stop drops the held content
  struct stat status;
  if (!TargetStillThere(writer, status) || !RoomForHeldContent(writer)) return;
  if (!MakeCopy(writer, status.st_size)) {
    Fail(writer);
    return;
  }
  if (!WriteOverTarget(writer, status)) return;
  writer.target_touched = false;  // the new content is whole and synced: the copy goes
  // The data is synced already: a failing close loses nothing.
  if (close(writer.target_handle) != 0 && errno != EINTR) {
    AddStopWarning("kalvor: " + writer.target_entry +
                   " is written; closing it failed: " + std::strerror(errno));
  }
  writer.target_handle = -1;
  DiscardNewFile(writer);
}

// Puts the complete new file in place of the target: synced data, then one
// rename, then the synced directory. Any failure before the rename keeps the
// old target. The commit is one step: a stop that comes during the sync or
// the link is acted on just before the rename, with the old target kept;
// once the rename is made the run is complete, and what fails after it
// cannot make the new file any less in place, so it is only reported.
void CommitNewFile(DiskWriter& writer) {
  if (writer.write_failed || PendingIoError != 0) {
    DiscardNewFile(writer);
    return;
  }
  // The content's writes cleared the set-id bits the open gave the file.
  if (writer.set_id_mode != 0 &&
      RetryInterrupted([&] { return fchmod(writer.handle, writer.set_id_mode); }) != 0) {
    Fail(writer);
    return;
  }
  if (RetryInterrupted([&] { return fsync(writer.handle); }) != 0) {
    Fail(writer);
    return;
  }
#ifdef KALVOR_HAS_O_TMPFILE
  if (writer.temporary_entry.empty() && !LinkUnnamed(writer)) {
    Fail(writer);
    return;
  }
#endif
  PollForStop();  // a stop unwinds from here; the stop discards the new file
  if (RetryInterrupted([&] {
        return renameat(writer.directory_handle, writer.temporary_entry.c_str(),
                        writer.directory_handle, writer.target_entry.c_str());
      }) != 0) {
    Fail(writer);
    return;
  }
  ForgetHiddenName(writer);
  writer.temporary_entry.clear();  // it is the target now
  const std::string shown = writer.target_entry;
  // The data is synced already: a failing close loses nothing.
  if (close(writer.handle) != 0 && errno != EINTR) {
    AddStopWarning("kalvor: " + shown + " is written; closing it failed: " + std::strerror(errno));
  }
  writer.handle = -1;
  // Without this the rename may not survive a power cut. Some file systems
  // cannot sync a directory (EINVAL): there is nothing more to do there.
  if (RetryInterrupted([&] { return fsync(writer.directory_handle); }) != 0 && errno != EINVAL) {
    AddStopWarning("kalvor: " + shown +
                   " is written; syncing its directory failed: " + std::strerror(errno));
  }
  DiscardNewFile(writer);
}

}  // namespace

int OpenDiskFileForReading(const std::string& path) {
  // O_NONBLOCK only keeps the open of a FIFO from hanging; it is cleared below.
  int handle = RetryInterrupted(
      [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
  if (handle < 0) {
    SetIoErrorFromErrno();
    return -1;
  }
  struct stat status;
  if (fstat(handle, &status) != 0) {
    SetIoErrorFromErrno();
    CloseHandle(handle);
    return -1;
  }
  // Only a regular file is read: a directory, a device (/dev/zero never
  // ends) or a FIFO (whose writer may never write) is not there as a file,
  // as FileExists says of it. Asked of the opened descriptor, so a swap
  // after the question cannot slip through.
  if (!S_ISREG(status.st_mode)) {
    CloseHandle(handle);
    SetIoErrorWithReason(2, "not a regular file");
    return -1;
  }
  const int flags = fcntl(handle, F_GETFL);
  if (flags >= 0) fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
  return handle;
}

std::size_t ReadFromDisk(int handle, std::uint8_t* bytes, std::size_t count) {
  const ssize_t got = RetryInterrupted([&] { return read(handle, bytes, count); });
  if (got < 0) {
    SetIoErrorFromErrno();
    return 0;
  }
  return static_cast<std::size_t>(got);
}

void CloseDiskFile(int& handle) { CloseHandle(handle); }

void WriteToDisk(DiskWriter& writer, const std::uint8_t* bytes, std::size_t count) {
  if (writer.in_place) {
    // Held until the close; running out of memory throws std::bad_alloc,
    // which stops the program with 203.
    writer.held_content.append(reinterpret_cast<const char*>(bytes), count);
    return;
  }
  const ssize_t written = RetryInterrupted([&] { return write(writer.handle, bytes, count); });
  if (written < 0) {
    SetIoErrorFromErrno();
    writer.write_failed = true;
  } else if (static_cast<std::size_t>(written) < count) {
    // A disk file takes fewer bytes only when it is full (or at its size
    // limit); trying the rest would only fail again.
    SetIoErrorWithReason(101, nullptr);
    writer.write_failed = true;
  }
}

void CommitDiskWriter(DiskWriter& writer) {
  if (writer.in_place) {
    CommitInPlace(writer);
  } else {
    CommitNewFile(writer);
  }
}

void DiscardDiskWriter(DiskWriter& writer) { DiscardNewFile(writer); }

void RemoveUnfinishedFilesInSignal() {
  for (const HiddenName& hidden : HiddenNames) {
    const int directory = hidden.directory;
    if (directory >= 0) unlinkat(directory, hidden.entry, 0);
  }
}
