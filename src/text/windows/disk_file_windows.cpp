// The disk file under a text file on Windows: reading a regular file, and
// the writer that never leaves its target half-written: a new file beside
// the target under an unpredictable name, flushed, and put in place by
// ReplaceFileW (which keeps the old file's attributes, ACL and owner) or,
// where there is no old file, by MoveFileExW with write-through. Files are
// held as C run-time descriptors over their handles (_open_osfhandle), as
// the text layer holds every file. Owns the list of open writers, whose new
// files a stop or a console control event removes.
#define _CRT_RAND_S
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "text/disk_file.h"
#include "text/io_error.h"
#include "text/open_writers.h"
#include "text/program_stop.h"
#include "text/windows/system_errors_windows.h"

const NumberedSourceFile ThisFile(81);

// Windows has no unnamed files: every new file is named from its start,
// and the flag is not looked at.
bool UnnamedTemporaries = true;

namespace {

// Each writer's new file as a whole wide path, under the writer's place
// among the open writers, for a removal that must build nothing (the
// control handler's thread reads it); empty for none. The path is written
// before it is marked.
struct UnfinishedName {
  volatile LONG present = 0;
  wchar_t path[MAX_PATH * 4] = {};
};
UnfinishedName UnfinishedNames[kMaxOpenWriters];

void NoteUnfinishedName(const DiskWriter& writer, const std::wstring& path) {
  const int slot = WriterSlot(writer);
  if (slot < 0 || path.size() >= sizeof UnfinishedNames[slot].path / sizeof(wchar_t)) return;
  UnfinishedNames[slot].present = 0;
  path.copy(UnfinishedNames[slot].path, path.size());
  UnfinishedNames[slot].path[path.size()] = L'\0';
  UnfinishedNames[slot].present = 1;
}

void ForgetUnfinishedName(const DiskWriter& writer) {
  const int slot = WriterSlot(writer);
  if (slot >= 0) UnfinishedNames[slot].present = 0;
}

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

void CloseDescriptor(int& descriptor) {
  if (descriptor < 0) return;
  _close(descriptor);  // closes the handle under it too
  descriptor = -1;
}

// The whole path of an entry of the writer's directory.
std::string PathIn(const DiskWriter& writer, const std::string& entry) {
  return writer.directory_path + (writer.directory_path.ends_with('\\') ? "" : "\\") + entry;
}

// Throws away the writer's new file: the target stays as it was.
void DiscardNewFile(DiskWriter& writer) {
  CloseDescriptor(writer.handle);
  if (!writer.temporary_entry.empty()) {
    DeleteFileW(WidePath(PathIn(writer, writer.temporary_entry)).c_str());
  }
  writer.temporary_entry.clear();
  writer.target_entry.clear();
  ForgetUnfinishedName(writer);
  UnregisterWriter(writer);
}

// 64 bits no other user can foresee, from the system's random numbers.
unsigned long long UnforeseeableNumber() {
  unsigned int high = 0;
  unsigned int low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) {
    // No random numbers to give: the clock, stirred. A name guessed then
    // only costs the writer another try.
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    unsigned long long number = static_cast<unsigned long long>(now.QuadPart) ^
                                (static_cast<unsigned long long>(GetCurrentProcessId()) << 40);
    number = (number ^ (number >> 30)) * 0xBF58476D1CE4E5B9ULL;
    number = (number ^ (number >> 27)) * 0x94D049BB133111EBULL;
    return number ^ (number >> 31);
  }
  return (static_cast<unsigned long long>(high) << 32) | low;
}

// A name beside the target for its new file, made anew for each try:
// .TARGET.PID-NUMBER-ATTEMPT.tmp. The process id tells a later run whether
// the file is abandoned; the random number keeps anyone else who may write
// the directory from making the name first and so refusing every try.
std::string TemporaryName(const std::string& target_entry, unsigned attempt) {
  return "." + target_entry.substr(0, 200) + "." + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(UnforeseeableNumber()) + "-" + std::to_string(attempt) + ".tmp";
}

// True for a process id that no running process has.
bool ProcessGone(unsigned long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// True for a name that TemporaryName gave for target_entry in a process
// that no longer runs.
bool IsAbandonedTemporary(const std::string& name, const std::string& target_entry) {
  const std::string prefix = "." + target_entry.substr(0, 200) + ".";
  const std::string suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() ||
      CompareStringOrdinal(WidePath(name.substr(0, prefix.size())).c_str(), -1,
                           WidePath(prefix).c_str(), -1, TRUE) != CSTR_EQUAL ||
      !name.ends_with(suffix)) {
    return false;
  }
  const std::string middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  unsigned long pid = 0;
  int groups = 0;
  bool in_group = false;
  for (const char c : middle) {
    if (c >= '0' && c <= '9') {
      if (groups == 0 && pid < 0xFFFFFFFFUL / 10)
        pid = pid * 10 + static_cast<unsigned long>(c - '0');
      in_group = true;
    } else if (c == '-' && in_group && groups < 2) {
      ++groups;
      in_group = false;
    } else {
      return false;
    }
  }
  if (groups != 2 || !in_group || pid == 0 || pid == GetCurrentProcessId()) return false;
  return ProcessGone(pid);
}

// A run ended by force (its process killed, the machine off) leaves its new
// file; the next writer of the same target clears it away. Failures here
// change nothing else: a file still open elsewhere is not removed.
void RemoveAbandonedTemporaries(const DiskWriter& writer) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = WidePath(PathIn(writer, ".*.tmp"));
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> abandoned;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string name = NarrowText(found.cFileName);
    if (IsAbandonedTemporary(name, writer.target_entry)) abandoned.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const std::string& name : abandoned) DeleteFileW(WidePath(PathIn(writer, name)).c_str());
}

// Makes the new file under a fresh name: its descriptor, or -1 with the
// Windows error in GetLastError.
int CreateNamedTemporary(DiskWriter& writer) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TemporaryName(writer.target_entry, attempt);
    const std::wstring path = WidePath(PathIn(writer, candidate));
    NoteUnfinishedName(writer, path);
    // Nobody else may write it while it is being written; deleting is
    // shared, so that a control handler can have it removed by its name.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      writer.temporary_entry = candidate;
      const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
      if (descriptor < 0) {
        CloseHandle(handle);
        DeleteFileW(path.c_str());
        writer.temporary_entry.clear();
        ForgetUnfinishedName(writer);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
      }
      return descriptor;
    }
    const DWORD error = GetLastError();
    ForgetUnfinishedName(writer);  // the name is another's, or was never made
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      SetLastError(error);
      return -1;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return -1;
}

// The target's attributes, or INVALID_FILE_ATTRIBUTES with GetLastError set.
DWORD TargetAttributes(const DiskWriter& writer) {
  return GetFileAttributesW(WidePath(PathIn(writer, writer.target_entry)).c_str());
}

// Puts the complete new file in place of the target: flushed data, then one
// replace. Any failure before the replace keeps the old target; a stop due
// is acted on just before it, with the old target kept.
void CommitNewFile(DiskWriter& writer) {
  if (writer.write_failed || PendingIoError != 0) {
    DiscardNewFile(writer);
    return;
  }
  if (!FlushFileBuffers(HandleOf(writer.handle))) {
    SetIoErrorFromWindows(GetLastError());
    DiscardNewFile(writer);
    return;
  }
  // The replace opens the new file itself: it must be closed first. Its
  // data is flushed already, so a failing close loses nothing.
  CloseDescriptor(writer.handle);
  PollForStop();  // a stop unwinds from here; the stop discards the new file
  const std::wstring target = WidePath(PathIn(writer, writer.target_entry));
  const std::wstring replacement = WidePath(PathIn(writer, writer.temporary_entry));
  bool placed = false;
  DWORD error = ERROR_SUCCESS;
  const DWORD old_attributes = TargetAttributes(writer);
  if (old_attributes != INVALID_FILE_ATTRIBUTES) {
    // ReplaceFileW keeps the old file's attributes, but not every system
    // that runs Windows programs (wine) does: the new file is given them
    // first. A failure only leaves the new file's own.
    constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if ((old_attributes & kKept) != 0) {
      SetFileAttributesW(replacement.c_str(), old_attributes & kKept);
    }
    placed = ReplaceFileW(target.c_str(), replacement.c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    error = placed ? ERROR_SUCCESS : GetLastError();
  }
  // No old file (or it went since it was looked at): the new one is moved
  // to its name, through the disk's cache.
  if (!placed && (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND)) {
    placed = MoveFileExW(replacement.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    error = placed ? ERROR_SUCCESS : GetLastError();
  }
  if (!placed) {
    SetIoErrorFromWindows(error);
    DiscardNewFile(writer);
    return;
  }
  ForgetUnfinishedName(writer);
  writer.temporary_entry.clear();  // it is the target now
  DiscardNewFile(writer);
}

}  // namespace

int OpenDiskFileForReading(const std::string& path) {
  const std::wstring wide = WidePath(path);
  // Only a regular file is read: a directory, a device (CON, NUL, COM1) or
  // a pipe is not there as a file, as FileExists says of it.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetIoErrorFromWindows(GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  // Asked of the opened handle, so a swap after the question cannot slip
  // through.
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    SetIoErrorWithReason(2, "not a regular file");
    return -1;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    SetIoErrorFromWindows(ERROR_TOO_MANY_OPEN_FILES);
  }
  return descriptor;
}

// The writer never touches the target until its commit: it writes a new
// file in the target's directory, which the commit puts in place.
void OpenDiskWriter(DiskWriter& writer, std::string path) {
  writer.in_place = false;
  writer.held_content.clear();
  std::string directory = ".";
  std::string entry = path;
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) {
    directory = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    // "C:" alone is the drive's current directory, "C:\" its root.
    if (directory.size() == 2 && directory[1] == ':') directory += path[slash];
    entry = path.substr(slash + 1);
  } else if (path.size() >= 2 && path[1] == ':') {
    directory = path.substr(0, 2);
    entry = path.substr(2);
  }
  if (entry.empty()) {  // "name\" can only be a directory
    SetIoErrorWithReason(5, "it is a directory");
    return;
  }
  writer.directory_path = AbsolutePath(directory);
  writer.target_entry = entry;  // from here on DiscardNewFile undoes everything
  if (!RegisterWriter(writer)) {
    SetIoErrorWithReason(4, nullptr);
    DiscardNewFile(writer);
    return;
  }

  const DWORD attributes = TargetAttributes(writer);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      // ERROR_PATH_NOT_FOUND and the like: the directory is not there.
      SetIoErrorFromWindowsInDirectory(error, writer.directory_path);
      DiscardNewFile(writer);
      return;
    }
  } else {
    // A directory cannot be replaced by a writer; a read-only file may not
    // be replaced, as DOS refuses to open it for writing.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      SetIoErrorWithReason(5, "it is a directory");
      DiscardNewFile(writer);
      return;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      SetIoErrorWithReason(5, "the file is read-only");
      DiscardNewFile(writer);
      return;
    }
    // Whether this user may write it is the system's answer (its ACL,
    // another program holding it open without sharing), asked without
    // changing it; a device under a file's name (CON, NUL) is refused.
    HANDLE probe = CreateFileW(WidePath(PathIn(writer, entry)).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      SetIoErrorFromWindows(GetLastError());
      DiscardNewFile(writer);
      return;
    }
    const bool regular = GetFileType(probe) == FILE_TYPE_DISK;
    CloseHandle(probe);
    if (!regular) {
      SetIoErrorWithReason(5, "not a regular file");
      DiscardNewFile(writer);
      return;
    }
  }

  RemoveAbandonedTemporaries(writer);
  writer.handle = CreateNamedTemporary(writer);
  if (writer.handle < 0) {
    SetIoErrorFromWindowsInDirectory(GetLastError(), writer.directory_path);
    DiscardNewFile(writer);
    return;
  }
  writer.write_failed = false;
}

std::size_t ReadFromDisk(int handle, std::uint8_t* bytes, std::size_t count) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  // One ReadFile takes at most a DWORD's worth; the caller reads again.
  const DWORD wanted = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(count);
  DWORD got = 0;
  if (file == INVALID_HANDLE_VALUE || !ReadFile(file, bytes, wanted, &got, nullptr)) {
    const DWORD error = file == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    SetIoErrorFromWindows(error);
    return 0;
  }
  return got;
}

void CloseDiskFile(int& handle) {
  if (handle == -1) return;
  _close(handle);
  handle = -1;
}

void WriteToDisk(DiskWriter& writer, const std::uint8_t* bytes, std::size_t count) {
  DWORD written = 0;
  if (!WriteFile(HandleOf(writer.handle), bytes, static_cast<DWORD>(count), &written, nullptr)) {
    SetIoErrorFromWindows(GetLastError());
    writer.write_failed = true;
  } else if (written < count) {
    // A disk file takes fewer bytes only when it is full.
    SetIoErrorWithReason(101, nullptr);
    writer.write_failed = true;
  }
}

void CommitDiskWriter(DiskWriter& writer) { CommitNewFile(writer); }

void DiscardDiskWriter(DiskWriter& writer) { DiscardNewFile(writer); }

// From a console control handler, which runs on a thread of its own while
// the program's thread goes on: the new files are marked for deletion by
// name, and go when their handles close with the process.
void RemoveUnfinishedFilesInSignal() {
  for (UnfinishedName& unfinished : UnfinishedNames) {
    if (unfinished.present != 0) DeleteFileW(unfinished.path);
  }
}
