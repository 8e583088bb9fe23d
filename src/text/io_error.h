// PendingIoError, the one code of the last failed file or console
// operation, CheckIo that stops on it, the system's codes for errno values
// and the plain explanation of a failure. Owns PendingIoError and the note
// of the file work under way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/source_location_compat.h"

// The code of the last failed file or console operation; 0 for none.
extern std::uint16_t PendingIoError;

// Stops the program with the report when PendingIoError is not 0.
void CheckIo(std::source_location where = std::source_location::current());

// The system's code for an errno value.
std::uint16_t IoCodeFromErrno(int error_number);

// Sets PendingIoError to the code for errno and keeps errno as the reason
// of the failure.
void SetIoErrorFromErrno();

// Sets PendingIoError to the code for errno, as SetIoErrorFromErrno does,
// where the file of the work under way cannot be made because of the
// directory it goes in (a path; "." is the current directory): the failure
// is explained as the directory's, named as an absolute path ("cannot create
// REDOVO.CNF in /srv/bbs: Permission denied").
void SetIoErrorInDirectory(const char* directory);

// Sets PendingIoError to code, with a reason of the program's own.
void SetIoErrorWithReason(std::uint16_t code, const char* reason);

// Sets PendingIoError to code with reason (kept by the caller until the
// report), explained as SetIoErrorInDirectory explains it: the file of the
// work under way cannot be made because of directory. For a system whose
// failures do not come as errno values (Windows).
void SetIoErrorWithReasonInDirectory(std::uint16_t code, const char* reason, const char* directory);

// Notes the file work now under way, so that a failure in it can be
// explained: what is being done ("read", "write", "look for"; null: no
// work) and the file (empty: the terminal). Forgets the reason of an earlier failure; does
// nothing while a failure waits for its check.
void BeginIoWork(const char* doing, std::string_view file_name);

// The current directory as an absolute path, for a message; "the current
// directory" where the system cannot say (it was removed).
std::string CurrentDirectoryName();

// One plain line on a run-time error with code, without the line end:
// "kalvor: cannot write REDOVO.CNF: Read-only file system (run-time error
// 5)" when the last failure noted has this code, else the code's meaning.
std::string ExplainRunTimeError(std::uint16_t code);
