// Names on Windows, whose file systems match names without regard to letter
// case themselves: the lookup only asks for the spelling an existing entry
// has, so that a file replaced keeps it. The file-existence test and the
// test of one file under two names. No state.
#include <windows.h>

#include <string>

#include "text/disk_file.h"
#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/windows/system_errors_windows.h"

const NumberedSourceFile ThisFile(82);

namespace {

// Opens what path names, without reading or writing it and without waiting
// on a device, to ask what it is; INVALID_HANDLE_VALUE where it is not there.
HANDLE OpenToExamine(const std::string& path) {
  return CreateFileW(WidePath(path).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// What path names, when it is a present regular file (or a link to one).
bool ExamineRegularFile(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  HANDLE handle = OpenToExamine(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // A directory is never present as a file; nor is a device (CON, NUL) or
  // a pipe, which would block the reader and cannot be read again.
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(handle, &information) &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(handle);
  return regular;
}

}  // namespace

std::string ResolveFileName(const ShortString& name) {
  const std::string path = AsStd(name);
  // A wild card would find other files; such a name names none.
  if (path.empty() || path.find_first_of("*?") != std::string::npos ||
      path.find('\0') != std::string::npos) {
    return path;
  }
  const std::size_t slash = path.find_last_of("/\\:");
  const std::string entry = slash == std::string::npos ? path : path.substr(slash + 1);
  if (entry.empty() || entry == "." || entry == "..") return path;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WidePath(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return path;  // not there: the name as given
  FindClose(search);
  // The entry may have matched by its short 8.3 name, which is not a
  // spelling of the name asked for.
  const std::wstring spelling = found.cFileName;
  if (CompareStringOrdinal(spelling.c_str(), -1, WidePath(entry).c_str(), -1, TRUE) != CSTR_EQUAL) {
    return path;
  }
  return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + NarrowText(spelling);
}

bool FileExists(const ShortString& name) {
  if (name.length == 0) return false;
  BeginIoWork("look for", AsStd(UpperCaseText(name)));
  BY_HANDLE_FILE_INFORMATION information{};
  return ExamineRegularFile(ResolveFileName(name), information);
}

bool SameFile(const ShortString& first, const ShortString& second) {
  BeginIoWork("look for", AsStd(UpperCaseText(second)));
  BY_HANDLE_FILE_INFORMATION first_information{};
  BY_HANDLE_FILE_INFORMATION second_information{};
  if (!ExamineRegularFile(ResolveFileName(first), first_information) ||
      !ExamineRegularFile(ResolveFileName(second), second_information)) {
    return false;
  }
  // One file, whatever names lead to it: the same volume and index there.
  return first_information.dwVolumeSerialNumber == second_information.dwVolumeSerialNumber &&
         first_information.nFileIndexHigh == second_information.nFileIndexHigh &&
         first_information.nFileIndexLow == second_information.nFileIndexLow;
}

bool CurrentDirectoryInto(char* to, std::size_t size) {
  // The path in UTF-8, as every other name the program handles, without
  // taking memory: a long path that does not fit is not given.
  wchar_t wide[1024];
  const DWORD length = GetCurrentDirectoryW(1024, wide);
  if (length == 0 || length >= 1024 || size == 0) return false;
  const int limit = size - 1 > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size - 1);
  const int written =
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), to, limit, nullptr, nullptr);
  if (written <= 0) return false;
  to[written] = '\0';
  return true;
}
