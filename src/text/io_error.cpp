// PendingIoError, CheckIo, the mapping of errno values to the system's
// codes, and the note of the file work under way that a failure is
// explained from. Owns PendingIoError and that note.
#include "text/io_error.h"

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/disk_file.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(44);

std::uint16_t PendingIoError = 0;

namespace {

// The file work under way and the last failure's reason. Plain arrays: a
// failure for want of memory must still be explained.
const char* Doing = nullptr;
char DoingFile[PATH_MAX + 64] = "";  // room for a name with a whole path in it
std::uint16_t ReasonCode = 0;        // the code the reason is for; 0: no reason kept
int ReasonErrno = 0;                 // the reason as errno, or 0
const char* ReasonText = nullptr;
// Where the file was to be made, when the failure is the directory's;
// empty otherwise.
char ReasonDirectory[PATH_MAX + 1] = "";

// Copies text into the array to, cut to fit, after what it holds.
template <std::size_t size>
void Append(char (&to)[size], std::string_view text) {
  const std::size_t used = std::strlen(to);
  const std::size_t length = std::min(text.size(), size - 1 - used);
  std::memcpy(to + used, text.data(), length);
  to[used + length] = '\0';
}

#ifdef _WIN32
// "C:\BBS", "\\server\share" and "\BBS" (on the current drive) need no
// current directory before them.
bool IsAbsolute(std::string_view directory) {
  return directory.starts_with('\\') || directory.starts_with('/') ||
         (directory.size() >= 2 && directory[1] == ':');
}
constexpr char kSeparator[] = "\\";
#else
bool IsAbsolute(std::string_view directory) { return directory.starts_with('/'); }
constexpr char kSeparator[] = "/";
#endif

// Writes the absolute path of directory into to, without taking memory.
template <std::size_t size>
void WriteAbsoluteDirectory(char (&to)[size], std::string_view directory) {
  to[0] = '\0';
  if (IsAbsolute(directory)) {
    Append(to, directory);
    return;
  }
  if (!CurrentDirectoryInto(to, size)) {
    to[0] = '\0';
    Append(to, "the current directory");
  }
  if (directory != "." && !directory.empty()) {
    Append(to, kSeparator);
    Append(to, directory);
  }
}

// What each code means, in the words a Linux user reads.
const char* MeaningOf(std::uint16_t code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 29: return "the file is damaged";
    case 101: return "the disk is full";
    case 104: return "the file is not open for reading";
    case 105: return "the file is not open for writing";
    case 152: return "the device is not ready";
    case 162: return "the device failed";
    case 203: return "not enough memory";
    default: return "a failure of the system";
  }
}

}  // namespace

void CheckIo(std::source_location where) {
  if (PendingIoError == 0) return;
  const std::uint16_t code = PendingIoError;
  PendingIoError = 0;
  StopOnError(code, where);
}

std::uint16_t IoCodeFromErrno(int error_number) {
  switch (error_number) {
    case 0:  // a call failed without saying why
      return 162;
    case ENOENT:  // no such file
      return 2;
    case ENOTDIR:       // a part of the path is not a directory
    case ENAMETOOLONG:  // a name the file system cannot hold
    case ELOOP:         // links that never reach a file
      return 3;
    case EMFILE:  // the process has too many files open
    case ENFILE:  // the system has too many files open
      return 4;
    case EACCES:   // permissions refuse it
    case EPERM:    // not permitted (immutable or append-only file)
    case EISDIR:   // a directory where a file was wanted
    case EROFS:    // read-only file system
    case ETXTBSY:  // a running program's file
      return 5;
    case ENOSPC:  // the disk is full
#ifdef EDQUOT     // not in Windows' C library
    case EDQUOT:  // the user's quota is used up
#endif
    case EFBIG:  // the file would grow past its limit
      return 101;
    case ENXIO:   // the device is not there
    case ENODEV:  // no such device
      return 152;
    case EIO:  // the device failed
      return 162;
    case ENOMEM:  // no memory for the call
      return 203;
    default:  // any other fault of the device or the system
      return 162;
  }
}

void SetIoErrorFromErrno() {
  const int error_number = errno;
  PendingIoError = IoCodeFromErrno(error_number);
  ReasonCode = PendingIoError;
  ReasonErrno = error_number;
  ReasonText = nullptr;
  ReasonDirectory[0] = '\0';
}

void SetIoErrorInDirectory(const char* directory) {
  const int error_number = errno;
  SetIoErrorFromErrno();
  WriteAbsoluteDirectory(ReasonDirectory, directory);
  errno = error_number;
}

void SetIoErrorWithReason(std::uint16_t code, const char* reason) {
  PendingIoError = code;
  ReasonCode = code;
  ReasonErrno = 0;
  ReasonText = reason;
  ReasonDirectory[0] = '\0';
}

void SetIoErrorWithReasonInDirectory(std::uint16_t code, const char* reason,
                                     const char* directory) {
  SetIoErrorWithReason(code, reason);
  WriteAbsoluteDirectory(ReasonDirectory, directory);
}

void BeginIoWork(const char* doing, std::string_view file_name) {
  // A failure not yet checked keeps the note of the work it happened in.
  if (PendingIoError != 0) return;
  Doing = doing;
  DoingFile[0] = '\0';
  Append(DoingFile, file_name);
  ReasonCode = 0;
  ReasonDirectory[0] = '\0';
}

std::string CurrentDirectoryName() {
  char name[PATH_MAX + 1];
  WriteAbsoluteDirectory(name, ".");
  return name;
}

std::string ExplainRunTimeError(std::uint16_t code) {
  std::string line = "kalvor: ";
  if (Doing != nullptr && ReasonCode == code) {
    line += "cannot ";
    // A file that could not be made is the directory's failure.
    line += ReasonDirectory[0] != '\0' ? "create" : Doing;
    line += ' ';
    line += DoingFile[0] != '\0' ? DoingFile : "the terminal";
    if (ReasonDirectory[0] != '\0') {
      line += " in ";
      line += ReasonDirectory;
    }
    line += ": ";
    if (ReasonErrno != 0) {
      line += std::strerror(ReasonErrno);
    } else {
      line += ReasonText != nullptr ? ReasonText : MeaningOf(code);
    }
  } else {
    line += MeaningOf(code);
  }
  line += " (run-time error " + std::to_string(code) + ")";
  return line;
}
