// PendingIoError, CheckIo, the mapping of errno values to the system's
// codes, and the note of the file work under way that a failure is
// explained from. Owns PendingIoError and that note.
#include "text/io_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(44);

std::uint16_t PendingIoError = 0;

namespace {

// The file work under way and the last failure's reason. Plain arrays: a
// failure for want of memory must still be explained.
const char* Doing = nullptr;
char DoingFile[256] = "";
std::uint16_t ReasonCode = 0;  // the code the reason is for; 0: no reason kept
int ReasonErrno = 0;           // the reason as errno, or 0
const char* ReasonText = nullptr;

// What each code means, in the words a Linux user reads.
const char* MeaningOf(std::uint16_t code) {
  switch (code) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 101:
      return "the disk is full";
    case 104:
      return "the file is not open for reading";
    case 105:
      return "the file is not open for writing";
    case 152:
      return "the device is not ready";
    case 162:
      return "the device failed";
    case 203:
      return "not enough memory";
    default:
      return "a failure of the system";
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
    case EDQUOT:  // the user's quota is used up
    case EFBIG:   // the file would grow past its limit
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
}

void SetIoErrorWithReason(std::uint16_t code, const char* reason) {
  PendingIoError = code;
  ReasonCode = code;
  ReasonErrno = 0;
  ReasonText = reason;
}

void BeginIoWork(const char* doing, std::string_view file_name) {
  // A failure not yet checked keeps the note of the work it happened in.
  if (PendingIoError != 0) return;
  Doing = doing;
  const std::size_t length = std::min(file_name.size(), sizeof DoingFile - 1);
  std::memcpy(DoingFile, file_name.data(), length);
  DoingFile[length] = '\0';
  ReasonCode = 0;
}

std::string ExplainRunTimeError(std::uint16_t code) {
  std::string line = "kalvor: ";
  if (Doing != nullptr && ReasonCode == code) {
    line += "cannot ";
    line += Doing;
    line += ' ';
    line += DoingFile[0] != '\0' ? DoingFile : "the terminal";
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
