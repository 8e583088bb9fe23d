// What the Windows disk files share: paths between the text layer's narrow
// strings (UTF-8) and the wide ones Windows takes, and Windows' error
// numbers (GetLastError) turned into the system's codes and explained in
// Windows' own words. Holds no state but the text of the last explanation.
#pragma once

#include <cstdint>
#include <string>

// path (UTF-8) as Windows' wide characters.
std::wstring WidePath(const std::string& path);
// Wide text as UTF-8, for paths and messages.
std::string NarrowText(const std::wstring& text);

// The system's code for a Windows error number.
std::uint16_t IoCodeFromWindowsError(unsigned long error);

// Windows' message for error, without its line end and closing full stop
// ("Access is denied"); a number of its own where Windows has no message.
std::string WindowsErrorText(unsigned long error);

// Sets PendingIoError to the code for error, explained by Windows' message.
void SetIoErrorFromWindows(unsigned long error);

// The same where the file of the work under way cannot be made because of
// directory (an absolute path): the failure is explained as the directory's.
void SetIoErrorFromWindowsInDirectory(unsigned long error, const std::string& directory);

// The absolute form of path ("." is the current directory), with
// backslashes, for messages and for the calls that want whole paths; path
// itself where Windows cannot say.
std::string AbsolutePath(const std::string& path);
