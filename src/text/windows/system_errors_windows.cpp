// Windows' error numbers as the system's codes, with Windows' messages for
// the explanation, and the conversions between UTF-8 and wide paths. Owns
// the text of the last explanation, which PendingIoError's reason points at.
#include "text/windows/system_errors_windows.h"

#include <windows.h>

#include <cstdio>

#include "text/io_error.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(80);

namespace {

// The reason kept for the report: a failure explained must outlive the call
// that failed. Plain arrays, so that explaining a want of memory takes none.
char Reason[512];
char ReasonDirectory[1024];

// Copies text into to, cut to fit.
template <std::size_t size>
void Keep(char (&to)[size], const std::string& text) {
  const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
  text.copy(to, length);
  to[length] = '\0';
}

}  // namespace

std::wstring WidePath(const std::string& path) {
  if (path.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                         static_cast<int>(path.size()), nullptr, 0);
  if (length <= 0) {
    // Not UTF-8: taken as the bytes of the ANSI code page instead.
    const int ansi =
        MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(ansi), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), ansi);
    return wide;
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  return wide;
}

std::string NarrowText(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

std::uint16_t IoCodeFromWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_SUCCESS:  // a call failed without saying why
      return 162;
    case ERROR_NOT_ENOUGH_MEMORY:  // DOS's 8, which the system reports as 203
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_COMMITMENT_LIMIT: return 203;
    case ERROR_INVALID_NAME:  // a name the file system cannot hold
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:  // a part of the path is not a directory
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:  // a server or share that is not there
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:  // links that never reach a file
      return 3;
    case ERROR_SHARING_VIOLATION:  // another program has the file open
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE:  // the directory takes no more entries
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_FILE_READ_ONLY:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:  // the replace was refused
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
    case ERROR_DELETE_PENDING: return 5;
    case ERROR_HANDLE_DISK_FULL:  // the disk is full
    case ERROR_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack
    case ERROR_FILE_TOO_LARGE: return 101;
    case ERROR_DEV_NOT_EXIST:  // the device is not there
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NETNAME_DELETED: return 152;
    default: break;
  }
  // Windows' first numbers are DOS's own: 2 file not found, 3 path not
  // found, 4 too many open files, 5 access denied, and so on to 18.
  if (error <= ERROR_NO_MORE_FILES) return static_cast<std::uint16_t>(error);
  // So are DOS's device errors, 19 (write-protected) to 31 (general
  // failure), which the system reports as 150 plus the device's number.
  if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE) {
    return static_cast<std::uint16_t>(150 + (error - ERROR_WRITE_PROTECT));
  }
  return 162;  // any other fault of the device or the system
}

std::string WindowsErrorText(unsigned long error) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length > 0 && message != nullptr ? std::wstring(message, length) : L"";
  if (message != nullptr) LocalFree(message);
  // The report puts the message inside a sentence of its own.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) {
    char number[48];
    std::snprintf(number, sizeof number, "Windows error %lu", error);
    return number;
  }
  return NarrowText(text);
}

void SetIoErrorFromWindows(unsigned long error) {
  Keep(Reason, WindowsErrorText(error));
  SetIoErrorWithReason(IoCodeFromWindowsError(error), Reason);
}

void SetIoErrorFromWindowsInDirectory(unsigned long error, const std::string& directory) {
  Keep(Reason, WindowsErrorText(error));
  Keep(ReasonDirectory, directory);
  SetIoErrorWithReasonInDirectory(IoCodeFromWindowsError(error), Reason, ReasonDirectory);
}

std::string AbsolutePath(const std::string& path) {
  const std::wstring wide = WidePath(path.empty() ? "." : path);
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  // "C:\BBS\" for "C:\BBS\." : the directory without its last separator.
  if (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return NarrowText(full);
}
