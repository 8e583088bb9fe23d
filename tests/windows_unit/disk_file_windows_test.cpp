// The disk on Windows against real files in a scratch directory: bytes read
// and written as they are, the target replaced only by a complete close with
// its spelling kept, the refusals (read-only, a directory, a missing
// directory) and their codes and words, files that are one under two names,
// the lock of the working directory, and what a killed run left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/scratch_directory.h"
#include "text/disk_file.h"
#include "text/program_stop.h"
#include "text/text_file.h"
#include "text/windows/system_errors_windows.h"

namespace {

using Names = std::vector<std::string>;

class WindowsDiskTest : public ::testing::Test {
 protected:
  void SetUp() override { StartTextLayer(); }
  void TearDown() override { StartTextLayer(); }
  ScratchDirectory dir_{ScratchUse::Entered};
};

// Writes lines to name through the text layer and closes it, as a whole run
// does; the code the run stopped with (0 for a complete one).
std::uint16_t WriteTarget(const char* name, const std::vector<std::string>& lines) {
  TextFile target;
  const StopRecord record = RunUntilStop([&] {
    AssignFile(target, ToShortString(name));
    OpenForWriting(target);
    CheckIo();
    for (const std::string& line : lines) WriteLine(target, ToShortString(line));
    CheckIo();
    CloseFile(target);
    CheckIo();
  });
  return record.error_code;
}

// The system's codes for the Windows errors where a mapping could slip: the
// device errors are DOS's own numbers 19 to 31 moved up to 150, and a want
// of memory (DOS's 8) is the system's 203.
TEST(IoCodeFromWindowsError, KeepsDosNumbersAndMovesDeviceErrors) {
  struct Case {
    const char* label;
    unsigned long error;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"file not found", ERROR_FILE_NOT_FOUND, 2},
      {"path not found", ERROR_PATH_NOT_FOUND, 3},
      {"too many open files", ERROR_TOO_MANY_OPEN_FILES, 4},
      {"access denied", ERROR_ACCESS_DENIED, 5},
      {"another program holds the file", ERROR_SHARING_VIOLATION, 5},
      {"a name the file system cannot hold", ERROR_INVALID_NAME, 3},
      {"the first device error", ERROR_WRITE_PROTECT, 150},
      {"drive not ready", ERROR_NOT_READY, 152},
      {"the last device error", ERROR_GEN_FAILURE, 162},
      {"disk full", ERROR_DISK_FULL, 101},
      {"disk full while writing", ERROR_HANDLE_DISK_FULL, 101},
      {"no memory", ERROR_NOT_ENOUGH_MEMORY, 203},
      {"a failure that says nothing", ERROR_SUCCESS, 162},
      {"anything else", ERROR_NOT_SUPPORTED, 162},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IoCodeFromWindowsError(c.error), c.code);
  }
}

// Read through a handle of Windows', the bytes reach the line reader as they
// are on disk: no CR LF folded into LF, no Ctrl-Z taken by the C library.
TEST_F(WindowsDiskTest, BytesAreReadAsTheyAre) {
  struct Case {
    const char* label;
    std::string bytes;
    Names lines;
  };
  const Case cases[] = {
      {"CR LF and a lone LF", "a\r\nb\nc", {"a", "b", "c"}},
      {"CR LF split across the 128-byte buffer",
       std::string(127, 'x') + "\r\ny",
       {std::string(127, 'x'), "y"}},
      {"Ctrl-Z ends the data",
       "a\r\nb\x1a"
       "c\r\n",
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StartTextLayer();
    WriteFileBytes("DBRIDGE.CFG", c.bytes);
    TextFile source;
    AssignFile(source, ToShortString("dbridge.cfg"));
    OpenForReading(source);
    ASSERT_EQ(PendingIoError, 0);
    Names lines;
    while (!AtEnd(source) && lines.size() < 10) lines.push_back(AsStd(ReadLine(source)));
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_EQ(lines, c.lines);
    CloseFile(source);
  }
}

// Only a regular file is read or present: a directory and a device are not.
TEST_F(WindowsDiskTest, OnlyRegularFilesAreThere) {
  WriteFileBytes("Dbridge.cfg", "x");
  ASSERT_TRUE(CreateDirectoryW(L"FOLDER.CFG", nullptr));
  struct Case {
    const char* name;
    bool present;
    std::uint16_t read_code;
  };
  const Case cases[] = {
      {"DBRIDGE.CFG", true, 0},  // another case of the same name
      {"FOLDER.CFG", false, 2},  // a directory
      {"NUL", false, 2},         // a device under a file's name
      {"NOSUCH.CFG", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartTextLayer();
    EXPECT_EQ(FileExists(ToShortString(c.name)), c.present);
    EXPECT_EQ(PendingIoError, 0);
    TextFile file;
    AssignFile(file, ToShortString(c.name));
    OpenForReading(file);
    EXPECT_EQ(PendingIoError, c.read_code);
    PendingIoError = 0;
    if (file.mode != FileMode::Closed) CloseFile(file);
  }
}

// A name that is not UTF-8 is taken in the ANSI code page, as the C
// library's narrow names (the current directory's) come.
TEST_F(WindowsDiskTest, NamesThatAreNotUtf8AreAnsi) {
  const std::string ansi_name = "\xC9T\xC9.CFG";  // not UTF-8: a lead byte without its tail
  HANDLE made = CreateFileA(ansi_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  EXPECT_TRUE(FileExists(ToShortString(ansi_name)));
  EXPECT_EQ(PendingIoError, 0);
}

// The target changes only at a complete close, and keeps the spelling it
// has; a stop before that leaves the old one and nothing beside it.
TEST_F(WindowsDiskTest, TargetIsReplacedOnlyByACompleteClose) {
  WriteFileBytes("redovo.cnf", "old contents\r\n");
  TextFile target;
  const StopRecord stopped = RunUntilStop([&] {
    AssignFile(target, ToShortString("REDOVO.CNF"));
    OpenForWriting(target);
    CheckIo();
    for (int i = 0; i < 50; ++i) WriteLine(target, ToShortString("a line to fill buffers"));
    CheckIo();
    EXPECT_EQ(ReadFileBytes("redovo.cnf"), "old contents\r\n");
    EXPECT_EQ(ListDirectory().size(), 2u);  // the new file is beside it
    StopProgram(255);
  });
  EXPECT_EQ(stopped.exit_code, 255);
  EXPECT_EQ(ReadFileBytes("redovo.cnf"), "old contents\r\n");
  EXPECT_EQ(ListDirectory(), Names{"redovo.cnf"});

  EXPECT_EQ(WriteTarget("REDOVO.CNF", {"new"}), 0);
  EXPECT_EQ(ReadFileBytes("redovo.cnf"), "new\r\n");
  EXPECT_EQ(ListDirectory(), Names{"redovo.cnf"});

  // Where there is none, the new file takes the name as the program gives it.
  DeleteFileW(L"redovo.cnf");
  EXPECT_EQ(WriteTarget("REDOVO.CNF", {"first"}), 0);
  EXPECT_EQ(ListDirectory(), Names{"REDOVO.CNF"});
  EXPECT_EQ(ReadFileBytes("REDOVO.CNF"), "first\r\n");
}

// A ReplaceFileW keeps what the old file carried: its attributes.
TEST_F(WindowsDiskTest, ReplacedFileKeepsItsAttributes) {
  WriteFileBytes("REDOVO.CNF", "old\r\n");
  ASSERT_TRUE(SetFileAttributesW(L"REDOVO.CNF", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
  if ((GetFileAttributesW(L"REDOVO.CNF") & FILE_ATTRIBUTE_HIDDEN) == 0) {
    GTEST_SKIP() << "the file system here keeps no hidden attribute";
  }
  EXPECT_EQ(WriteTarget("REDOVO.CNF", {"new"}), 0);
  EXPECT_EQ(ReadFileBytes("REDOVO.CNF"), "new\r\n");
  EXPECT_NE(GetFileAttributesW(L"REDOVO.CNF") & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// Refusals at the open, with the old target kept and nothing made, and the
// plain line that explains each.
TEST_F(WindowsDiskTest, RefusedTargetsAreKeptAndExplained) {
  ASSERT_TRUE(CreateDirectoryW(L"OUT.CNF", nullptr));
  WriteFileBytes("LOCKED.CNF", "old\r\n");
  ASSERT_TRUE(SetFileAttributesW(L"LOCKED.CNF", FILE_ATTRIBUTE_READONLY));
  const std::string here = AbsolutePath(".");
  struct Case {
    const char* name;
    std::uint16_t code;
    std::string explanation;
  };
  const Case cases[] = {
      {"locked.cnf", 5,
       "kalvor: cannot write LOCKED.CNF: the file is read-only (run-time error 5)"},
      {"out.cnf", 5, "kalvor: cannot write OUT.CNF: it is a directory (run-time error 5)"},
      {"NOSUCH\\REDOVO.CNF", 3,
       "kalvor: cannot create NOSUCH\\REDOVO.CNF in " + here +
           "\\NOSUCH: " + WindowsErrorText(ERROR_PATH_NOT_FOUND) + " (run-time error 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartTextLayer();
    TextFile target;
    const StopRecord record = RunUntilStop([&] {
      AssignFile(target, ToShortString(c.name));
      OpenForWriting(target);
      CheckIo();
    });
    EXPECT_EQ(record.error_code, c.code);
    EXPECT_EQ(record.explanation, c.explanation);
    EXPECT_EQ(ListDirectory(), (Names{"LOCKED.CNF", "OUT.CNF"}));
    EXPECT_EQ(ReadFileBytes("LOCKED.CNF"), "old\r\n");
  }
  SetFileAttributesW(L"LOCKED.CNF", FILE_ATTRIBUTE_NORMAL);
}

// One file under two names, whatever their case or links: the same volume
// and file index.
TEST_F(WindowsDiskTest, SameFileComparesTheFileNotTheName) {
  WriteFileBytes("DBRIDGE.CFG", "config");
  WriteFileBytes("OTHER.CFG", "config");
  ASSERT_TRUE(CreateHardLinkW(L"LINKED.CNF", L"DBRIDGE.CFG", nullptr));
  struct Case {
    const char* second;
    bool same;
  };
  const Case cases[] = {
      {"dbridge.CFG", true},  // the same name in another case
      {"LINKED.CNF", true},   // a second link to it
      {"OTHER.CFG", false},   // the same bytes in another file
      {"NOSUCH.CNF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_EQ(SameFile(ToShortString("Dbridge.cfg"), ToShortString(c.second)), c.same);
    EXPECT_EQ(PendingIoError, 0);
  }
}

// The lock: refused while another holds KALVOR.LCK (named by its process
// id), taken otherwise, and gone from the directory at the end of the run.
TEST_F(WindowsDiskTest, TheLockFileNamesItsHolderAndGoesAtTheEnd) {
  HANDLE other = CreateFileW(L"KALVOR.LCK", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(other, "4711\r\n", 6, &written, nullptr));
  const DirectoryLock refused = LockWorkingDirectory();
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_FALSE(refused.taken);
  EXPECT_EQ(refused.holder, 4711);
  CloseHandle(other);
  DeleteFileW(L"KALVOR.LCK");

  const StopRecord record = RunUntilStop([] {
    const DirectoryLock lock = LockWorkingDirectory();
    CheckIo();
    EXPECT_TRUE(lock.taken);
    EXPECT_EQ(ListDirectory(), Names{"KALVOR.LCK"});
    // Opened to be deleted at its close: it can be read only by a reader
    // that shares its deletion.
    HANDLE file = CreateFileW(L"KALVOR.LCK", GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char holder[32] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, holder, sizeof holder - 1, &got, nullptr));
    CloseHandle(file);
    EXPECT_EQ(std::string(holder, got), std::to_string(GetCurrentProcessId()) + "\r\n");
  });
  EXPECT_EQ(record.exit_code, 0);
  EXPECT_EQ(ListDirectory(), Names{});
}

// A run killed with its new file made leaves it; the next writer of the same
// target clears away such files of processes that are gone, and no others.
TEST_F(WindowsDiskTest, NextWriterClearsWhatKilledRunsLeft) {
  // A process id that no process has: a child's, once it has ended.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  wchar_t command[] = L"cmd.exe /c exit 0";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &child));
  WaitForSingleObject(child.hProcess, INFINITE);
  const std::string dead = std::to_string(child.dwProcessId);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  const std::string alive = std::to_string(GetCurrentProcessId() == 4 ? 8 : 4);

  WriteFileBytes("REDOVO.CNF", "old\r\n");
  const std::string left_by_dead = ".REDOVO.CNF." + dead + "-1-0.tmp";
  const std::string own = ".REDOVO.CNF." + std::to_string(GetCurrentProcessId()) + "-1-0.tmp";
  const std::string other_pattern = ".REDOVO.CNF.1-2-3.bak";
  const std::string other_target = ".DBRIDGE.CFG." + dead + "-1-0.tmp";
  for (const std::string& name : {left_by_dead, own, other_pattern, other_target}) {
    WriteFileBytes(name, "leftover");
  }
  EXPECT_EQ(WriteTarget("REDOVO.CNF", {"new"}), 0);
  EXPECT_EQ(ReadFileBytes("REDOVO.CNF"), "new\r\n");
  Names expected = {own, other_pattern, other_target, "REDOVO.CNF"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDirectory(), expected);
}

}  // namespace
