// PendingIoError, CheckIo and the mapping of errno values to the system's
// codes. Owns PendingIoError.
#include "text/io_error.h"

#include <cerrno>

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(44);

std::uint16_t PendingIoError = 0;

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
