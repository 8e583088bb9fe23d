// The text-file layer against real files in a temporary directory: line
// ends and buffer boundaries, the misuse codes, opening failures, and the
// target that is replaced only by a complete close.
#include "text/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "support/linux_extras.h"
#include "support/scratch_directory.h"
#include "text/disk_file.h"
#include "text/program_stop.h"

namespace {

using Names = std::vector<std::string>;

// Runs the text-file layer through real files: reading lines, writing them, failing to open, and
// replacing a target at its close. A file goes through AssignFile, then an open, then reads or
// writes, then CloseFile; failures show in the shared PendingIoError, which the tests must clear
// themselves before going on. Tests of a stop wrap the work in RunUntilStop and then look at the
// disk. The fixture restarts the layer around each test and gives it a scratch directory, where
// relative names land.
class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { StartTextLayer(); }
  void TearDown() override { StartTextLayer(); }
  ScratchDirectory dir_{ScratchUse::Entered};
};

// Reads file to its end as the scanner does and writes down what it saw:
// "[line]" for each ReadLine, "$" where AtEnd said true.
std::string ReadTrace(TextFile& file) {
  std::string trace;
  // The limit of 20 steps keeps a reader that never reports the end from looping forever. The
  // trace then ends in dots, which no expected trace does.
  for (int step = 0; step < 20; ++step) {
    // Asked before each read, so the trace also shows that AtEnd takes no character away from the
    // line that follows.
    const bool at_end = AtEnd(file);
    EXPECT_EQ(PendingIoError, 0);
    if (at_end) return trace + "$";
    trace += "[" + AsStd(ReadLine(file)) + "]";
    EXPECT_EQ(PendingIoError, 0);
  }
  return trace + "...";
}

// The bytes of each row are read back as a trace. For example, CR CR LF after an a gives [a][]:
// the first CR ends the a, and the second forms one line end with the LF, closing an empty line.
TEST_F(TextFileTest, ReadLineAndAtEndFollowTheLineEnds) {
  struct Case {
    const char* label;
    // Held as std::string with explicit lengths where a NUL occurs, since a plain literal would be
    // cut there: 9 bytes in the file, 10 in the trace.
    std::string bytes;
    std::string trace;
  };
  // After 127 characters a CR is byte 128, the last of a 128-byte buffer, and its LF is the first
  // byte of the next. The reader must still join the two after refilling.
  const std::string x127(127, 'x');
  // 255 characters are the most a line returns. From a line of 300 the other 45 are dropped up to
  // its line end, so the next read starts on the next line.
  const std::string x255(255, 'x');
  const Case cases[] = {
      {"empty file", "", "$"},
      {"CR LF lines", "a\r\nb\r\n", "[a][b]$"},
      {"last line without line end", "a\r\nb", "[a][b]$"},
      {"lone CR ends a line", "a\rb", "[a][b]$"},
      {"trailing lone CR", "a\r", "[a]$"},
      {"only CR LF", "\r\n", "[]$"},
      {"lone LF ends a line", "a\nb\r\n", "[a][b]$"},
      {"LF-only file reads as the CR LF one", "aa\nbb\ncc\n", "[aa][bb][cc]$"},
      {"LF CR is two line ends", "a\n\rb", "[a][][b]$"},
      {"LF LF gives an empty line", "a\n\nb", "[a][][b]$"},
      {"CR CR LF gives an empty line", "a\r\r\nb", "[a][][b]$"},
      {"CR LF LF: the second LF ends an empty line", "a\r\n\nb", "[a][][b]$"},
      {"TAB, NUL and high bytes are ordinary", std::string("a\tb\0c\xff\x80\r\n", 9),
       std::string("[a\tb\0c\xff\x80]$", 10)},
      {"Ctrl-Z mid-line ends the data",
       "ab\x1a"
       "cd\r\nef\r\n",
       "[ab]$"},
      {"Ctrl-Z right after CR", "a\r\x1a\nb", "[a]$"},
      {"Ctrl-Z after CR LF", "a\r\n\x1a", "[a]$"},
      {"Ctrl-Z first",
       "\x1a"
       "abc",
       "$"},
      {"300 characters: 255, rest passed over", std::string(300, 'x') + "\r\nnext",
       "[" + x255 + "][next]$"},
      {"cut line ending in Ctrl-Z",
       std::string(300, 'x') + "\x1a"
                               "more",
       "[" + x255 + "]$"},
      {"exactly 255 then CR LF", x255 + "\r\nz", "[" + x255 + "][z]$"},
      {"CR byte 128, LF byte 129", x127 + "\r\nb", "[" + x127 + "][b]$"},
      {"CR byte 128, no LF", x127 + "\rb", "[" + x127 + "][b]$"},
      {"CR byte 128 is the last byte", x127 + "\r", "[" + x127 + "]$"},
      {"CR byte 128, LF byte 129 is the last", x127 + "\r\n", "[" + x127 + "]$"},
      {"CR byte 256, LF byte 257", x255 + "\r\n", "[" + x255 + "]$"},
      {"LF byte 128", x127 + "\nb\r\n", "[" + x127 + "][b]$"},
      {"Ctrl-Z right after LF", "a\n\x1a\nb", "[a]$"},
      {"Ctrl-Z byte 129 after CR byte 128", x127 + "\r\x1a", "[" + x127 + "]$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFileBytes("in.txt", c.bytes);
    TextFile file;
    AssignFile(file, ToShortString("in.txt"));
    OpenForReading(file);
    // An ASSERT, because ReadTrace on a file that did not open would only add follow-on failures.
    ASSERT_EQ(PendingIoError, 0);
    EXPECT_EQ(ReadTrace(file), c.trace);
    // At the end a read gives the empty text and no failure, and the end
    // stays: a Ctrl-Z is never passed over.
    EXPECT_EQ(AsStd(ReadLine(file)), "");
    EXPECT_TRUE(AtEnd(file));
    EXPECT_EQ(PendingIoError, 0);
    CloseFile(file);
    EXPECT_EQ(PendingIoError, 0);
  }
}

// ReadLine does not depend on a prior AtEnd. Past the end it returns the empty text, just as for
// an empty line, so a caller needs AtEnd to tell the two apart.
TEST_F(TextFileTest, ReadLineWithoutAtEndReadsTheLastLineWhole) {
  WriteFileBytes("in.txt", "one\r\ntwo");
  TextFile file;
  AssignFile(file, ToShortString("in.txt"));
  OpenForReading(file);
  EXPECT_EQ(AsStd(ReadLine(file)), "one");
  EXPECT_EQ(AsStd(ReadLine(file)), "two");
  EXPECT_EQ(AsStd(ReadLine(file)), "");
  EXPECT_TRUE(AtEnd(file));
  // Opening again rewinds.
  OpenForReading(file);
  EXPECT_FALSE(AtEnd(file));
  EXPECT_EQ(AsStd(ReadLine(file)), "one");
  CloseFile(file);
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(TextFileTest, NamesMatchWithoutRegardToCase) {
  WriteFileBytes("DBRIDGE.CFG", "OPERATOR NAME X\r\n");
  TextFile file;
  // AssignFile gets a spelling that is not on disk; the open finds the entry in capitals.
  AssignFile(file, ToShortString("Dbridge.cfg"));
  OpenForReading(file);
  ASSERT_EQ(PendingIoError, 0);
  EXPECT_EQ(AsStd(ReadLine(file)), "OPERATOR NAME X");
  CloseFile(file);
}

TEST_F(TextFileTest, MisusesSetTheirCodes) {
  WriteFileBytes("in.txt", "line\r\n");
  struct Case {
    const char* label;
    // A row gets one file in each state and uses the one it needs. Being plain function pointers,
    // the lambdas cannot capture anything.
    void (*act)(TextFile& reading, TextFile& writing, TextFile& closed);
    std::uint16_t code;
  };
  // The codes tell the misuses apart: 104 for reading a file not open for reading, 105 for writing
  // one not open for writing, 103 for closing one that is not open.
  const Case cases[] = {
      {"ReadLine on a closed file", [](TextFile&, TextFile&, TextFile& f) { ReadLine(f); }, 104},
      {"AtEnd on a closed file", [](TextFile&, TextFile&, TextFile& f) { EXPECT_FALSE(AtEnd(f)); },
       104},
      {"ReadLine on a writing file", [](TextFile&, TextFile& w, TextFile&) { ReadLine(w); }, 104},
      {"AtEnd on a writing file", [](TextFile&, TextFile& w, TextFile&) { EXPECT_FALSE(AtEnd(w)); },
       104},
      {"WriteText on a reading file",
       [](TextFile& r, TextFile&, TextFile&) { WriteText(r, ToShortString("x")); }, 105},
      {"WriteChar on a closed file", [](TextFile&, TextFile&, TextFile& f) { WriteChar(f, 'x'); },
       105},
      {"WriteLine on a closed file", [](TextFile&, TextFile&, TextFile& f) { WriteLine(f); }, 105},
      {"CloseFile on a closed file", [](TextFile&, TextFile&, TextFile& f) { CloseFile(f); }, 103},
      {"CloseFile twice",
       [](TextFile& r, TextFile&, TextFile&) {
         CloseFile(r);
         // Shows that the first close succeeded, so the 103 can only come from the second.
         EXPECT_EQ(PendingIoError, 0);
         CloseFile(r);
       },
       103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A code left by the row before would make this row's reads and writes do nothing and hide
    // their own code.
    PendingIoError = 0;
    TextFile reading, writing, closed;
    AssignFile(reading, ToShortString("in.txt"));
    OpenForReading(reading);
    AssignFile(writing, ToShortString("out.txt"));
    OpenForWriting(writing);
    // Given a name but never opened, which is the closed state the rows need.
    AssignFile(closed, ToShortString("in.txt"));
    ASSERT_EQ(PendingIoError, 0);
    c.act(reading, writing, closed);
    EXPECT_EQ(PendingIoError, c.code);
  }
  PendingIoError = 0;
}

TEST_F(TextFileTest, APendingFailureStopsReadsAndWrites) {
  WriteFileBytes("in.txt", "first\r\nsecond\r\n");
  TextFile reading, writing;
  AssignFile(reading, ToShortString("in.txt"));
  OpenForReading(reading);
  AssignFile(writing, ToShortString("out.txt"));
  OpenForWriting(writing);
  ASSERT_EQ(PendingIoError, 0);

  PendingIoError = 162;
  EXPECT_EQ(AsStd(ReadLine(reading)), "");
  // While a code is pending AtEnd says false and ReadLine returns the empty text. A loop that runs
  // until AtEnd must therefore check the code as well, or it would not finish.
  EXPECT_FALSE(AtEnd(reading));
  WriteLine(writing, ToShortString("lost"));
  WriteChar(writing, 'x');
  EXPECT_EQ(PendingIoError, 162);  // not replaced by a later code

  PendingIoError = 0;
  EXPECT_EQ(AsStd(ReadLine(reading)), "first");  // nothing was passed over
  WriteLine(writing, ToShortString("kept"));
  CloseFile(writing);
  CloseFile(reading);
  EXPECT_EQ(PendingIoError, 0);
  // The text written while the code was pending was dropped and not kept in the buffer for later.
  EXPECT_EQ(ReadFileBytes("out.txt"), "kept\r\n");
}

TEST_F(TextFileTest, WritesAreBytesWithCrLfLineEnds) {
  TextFile file;
  AssignFile(file, ToShortString("out.txt"));
  OpenForWriting(file);
  std::string expected;
  WriteLine(file);
  expected += "\r\n";
  WriteText(file, ToShortString("no end "));
  // Bytes above 127 and the NUL go out unchanged. The expected NUL is appended as a character,
  // because a literal would end before it.
  WriteChar(file, 0xC4);
  WriteChar(file, 0);
  expected += "no end \xc4";
  expected += '\0';
  // Ctrl-Z ends the data when reading but is an ordinary byte when writing. The literal is split
  // because the a after it is a hex digit.
  WriteLine(file, ToShortString("\x1a"
                                "after"));
  expected +=
      "\x1a"
      "after\r\n";
  // Lines of every length around the buffer size, so line ends fall on
  // both sides of each 128-byte boundary.
  for (int length = 120; length <= 260; ++length) {
    // The remainder keeps lines below 255 characters: 254 stays 254, 255 becomes an empty line and
    // 260 gives 5. The letter changes with the length, so a buffer written twice or out of place
    // shows up.
    const std::string line(static_cast<std::size_t>(length) % 255,
                           static_cast<char>('a' + length % 26));
    WriteLine(file, ToShortString(line));
    expected += line + "\r\n";
  }
  // One check after all the writes is enough, since a failure stays pending and later writes do
  // not replace it.
  EXPECT_EQ(PendingIoError, 0);
  CloseFile(file);
  EXPECT_EQ(PendingIoError, 0);
  EXPECT_EQ(ReadFileBytes("out.txt"), expected);
}

TEST_F(TextFileTest, OpenFailuresGiveTheFileSystemCode) {
  WriteFileBytes("plain", "x");
  WriteFileBytes("readonly", "old");
  chmod("readonly", 0444);
  mkdir("REDOVO.CNF", 0755);
  // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not look
  // at the kind first would hang the test here.
  mkfifo("pipe.cnf", 0644);
  struct Case {
    const char* label;
    const char* name;
    FileMode mode;
    std::uint16_t code;
  };
  // Code 2 means no such file, 3 a path that leads through something that is no directory, and 5 a
  // refusal. A rename needs permission on the directory and not on the file it replaces, so the
  // read-only row shows that the open tests the file's own mode.
  const Case cases[] = {
      {"reading a missing file", "missing.cfg", FileMode::Reading, 2},
      {"reading through a file", "plain/inside", FileMode::Reading, 3},
      // Only a regular file is read; anything else is not there as a file.
      {"reading a directory", "redovo.cnf", FileMode::Reading, 2},
      {"reading a FIFO, which would wait for its writer", "pipe.cnf", FileMode::Reading, 2},
      {"reading a device that never ends", "/dev/zero", FileMode::Reading, 2},
      {"reading an empty name", "", FileMode::Reading, 2},
      {"writing in a missing directory", "nowhere/out.txt", FileMode::Writing, 2},
      {"writing through a file", "plain/out.txt", FileMode::Writing, 3},
      {"writing over a directory", "Redovo.CNF", FileMode::Writing, 5},
      {"writing over a read-only file, also as root", "READONLY", FileMode::Writing, 5},
      {"writing over a FIFO, which a file cannot replace", "pipe.cnf", FileMode::Writing, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PendingIoError = 0;
    TextFile file;
    AssignFile(file, ToShortString(c.name));
    if (c.mode == FileMode::Reading) {
      OpenForReading(file);
    } else {
      OpenForWriting(file);
    }
    EXPECT_EQ(PendingIoError, c.code);
    // A failed open leaves the file closed, so there is nothing to close before the object is
    // dropped.
    EXPECT_EQ(file.mode, FileMode::Closed);
  }
  PendingIoError = 0;
  EXPECT_EQ(ReadFileBytes("readonly"), "old");
  // No failed open for writing left a new file behind, neither a target nor a temporary one.
  EXPECT_EQ(ListDirectory(), (Names{"REDOVO.CNF", "pipe.cnf", "plain", "readonly"}));
}

TEST_F(TextFileTest, ImmutableTargetFailsAtTheOpen) {
  WriteFileBytes("REDOVO.CNF", "old");
  // The immutable flag forbids changing, removing or renaming over the file, even for root. The
  // refusal has to show at the open, before any output is produced.
  if (system("chattr +i REDOVO.CNF 2>/dev/null") != 0) {
    GTEST_SKIP() << "chattr +i is not available here (needs root and a file system with it)";
  }
  TextFile file;
  AssignFile(file, ToShortString("Redovo.CNF"));
  OpenForWriting(file);
  const std::uint16_t code = PendingIoError;
  PendingIoError = 0;
  // The flag is removed before the checks, because the file could not be deleted while it is set.
  system("chattr -i REDOVO.CNF");
  EXPECT_EQ(code, 5);
  EXPECT_EQ(file.mode, FileMode::Closed);
  EXPECT_EQ(ReadFileBytes("REDOVO.CNF"), "old");
  EXPECT_EQ(ListDirectory(), Names{"REDOVO.CNF"});
}

TEST_F(TextFileTest, SourceRemovedAfterTheExistenceTestStopsWith2) {
  WriteFileBytes("DBRIDGE.CFG", "x\r\n");
  TextFile source;
  const StopRecord record = RunUntilStop([&] {
    // The stops are told apart by exit code: 10 if the file was not seen, 0 if the open succeeded,
    // and 2 for the expected failure that CheckIo turns into a stop.
    if (!FileExists(ToShortString("Dbridge.cfg"))) StopProgram(10);
    unlink("DBRIDGE.CFG");
    AssignFile(source, ToShortString("Dbridge.cfg"));
    OpenForReading(source);
    CheckIo();
    StopProgram(0);
  });
  EXPECT_EQ(record.exit_code, 2);
  EXPECT_TRUE(record.runtime_error);
  // Only the first 20 characters are compared; the place after them changes whenever lines move in
  // the source.
  EXPECT_EQ(FormatRuntimeErrorReport(record.error_code, record.place).substr(0, 20),
            "Runtime error 002 at");
}

// Until the console binds its own driver, the console streams read fd 0 and
// write fd 1, and what is written shows at once, before any close.
TEST_F(TextFileTest, ConsoleStreamsStartOnTheStandardStreams) {
  WriteFileBytes("typed", "first answer\r\nsecond");
  const int saved_in = dup(STDIN_FILENO);
  const int saved_out = dup(STDOUT_FILENO);
  const int in = open("typed", O_RDONLY);
  const int out = open("shown", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  close(in);
  close(out);
  // Started again once descriptors 0 and 1 point to the files, so the console streams begin
  // without input buffered earlier.
  StartTextLayer();
  WriteText(ConsoleOutput, ToShortString("prompt? "));
  const std::string shown_before_close = ReadFileBytes("shown");
  const std::string first = AsStd(ReadLine(ConsoleInput));
  const std::string second = AsStd(ReadLine(ConsoleInput));
  const bool at_end = AtEnd(ConsoleInput);
  const std::uint16_t code = PendingIoError;
  // The real streams are put back before the checks, or the messages of a failed check would go
  // into the captured file.
  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  close(saved_in);
  close(saved_out);
  EXPECT_EQ(shown_before_close, "prompt? ");
  EXPECT_EQ(first, "first answer");
  EXPECT_EQ(second, "second");
  EXPECT_TRUE(at_end);
  EXPECT_EQ(code, 0);
}

// A file size limit makes the file system refuse a write in-process: the
// partial new file must never reach the target, even if the failure is
// cleared and the file closed after all.
TEST_F(TextFileTest, AFailedWriteNeverReachesTheTarget) {
  WriteFileBytes("REDOVO.CNF", "old\r\n");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The limit falls inside the fifth line: four lines of 60 characters and CR LF make 248 bytes,
  // five make 310. The hard limit is kept, so the old soft limit can be restored without
  // privileges.
  const struct rlimit small = {300, saved.rlim_max};
  // Passing the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets the
  // write fail with an error the layer can report.
  void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TextFile target;
  AssignFile(target, ToShortString("Redovo.CNF"));
  OpenForWriting(target);
  for (int i = 0; i < 20 && PendingIoError == 0; ++i)
    WriteLine(target, ToShortString(std::string(60, 'n')));
  const std::uint16_t code = PendingIoError;
  // With the code cleared the close has no pending failure to go by. The old content can survive
  // only if the file itself remembers that a write failed.
  PendingIoError = 0;
  CloseFile(target);
  const std::uint16_t close_code = PendingIoError;
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(code, 101);
  EXPECT_EQ(close_code, 0);
  EXPECT_EQ(ReadFileBytes("REDOVO.CNF"), "old\r\n");
  EXPECT_EQ(ListDirectory(), Names{"REDOVO.CNF"});
}

// The target is replaced only by a complete close: before it, and after any
// stop, the old file is there byte for byte and nothing else is.
TEST_F(TextFileTest, TargetIsReplacedOnlyByACompleteClose) {
  struct Case {
    const char* label;
    bool unnamed;
  };
  const Case cases[] = {{"unnamed new file", true}, {"named fallback", false}};
  bool left_out = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A row that cannot run here is passed over and the skip is reported after the loop, so the
    // named fallback is still tested.
    if (c.unnamed && !UnnamedNewFilesBuilt) {
      left_out = true;
      continue;
    }
    StartTextLayer();
    UnnamedTemporaries = c.unnamed;
    WriteFileBytes("redovo.cnf", "old contents\r\n");
    // Declared outside the stopped body and used again below, which shows that a stop leaves the
    // object fit for another open.
    TextFile target;

    // A stop in the middle: the old file stays, the new one goes.
    StopRecord record = RunUntilStop([&] {
      AssignFile(target, ToShortString("Redovo.CNF"));
      OpenForWriting(target);
      CheckIo();
      // 50 lines of 34 characters and CR LF are 1800 bytes, far more than a buffer holds, so part
      // of the new content has left it when the stop comes.
      for (int i = 0; i < 50; ++i)
        WriteLine(target, ToShortString("a line long enough to fill buffers"));
      CheckIo();
      EXPECT_EQ(ReadFileBytes("redovo.cnf"), "old contents\r\n");
      // The unnamed new file has no directory entry, so the target stands alone. The fallback has
      // a second entry until the close or the stop.
      EXPECT_EQ(ListDirectory().size(), c.unnamed ? 1u : 2u);
      StopProgram(255);
    });
    EXPECT_EQ(record.exit_code, 255);
    EXPECT_EQ(target.mode, FileMode::Closed);
    EXPECT_EQ(ReadFileBytes("redovo.cnf"), "old contents\r\n");
    EXPECT_EQ(ListDirectory(), Names{"redovo.cnf"});

    // A complete run: the new file takes the old one's spelling.
    AssignFile(target, ToShortString("Redovo.CNF"));
    OpenForWriting(target);
    WriteLine(target, ToShortString("new"));
    CloseFile(target);
    EXPECT_EQ(PendingIoError, 0);
    EXPECT_EQ(ReadFileBytes("redovo.cnf"), "new\r\n");
    EXPECT_EQ(ListDirectory(), Names{"redovo.cnf"});
    unlink("redovo.cnf");
  }
  if (left_out) GTEST_SKIP() << "the unnamed new file's row: " << NoUnnamedNewFiles;
}

// A kill between linking the new file in under its hidden name and renaming
// it over the target leaves that hidden file behind; the next writer of the
// same target clears such files away, but only its own pattern, and only
// where the process that made them is gone.
TEST_F(TextFileTest, NextWriterClearsWhatKilledRunsLeft) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running exit handlers or flushing output buffers copied from the
  // parent.
  if (child == 0) _exit(0);
  // Once waited for, the child is gone, and its id serves as that of a dead process.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  // The parent is a process that is still running and is not this one, so its leftover has to
  // stay.
  const std::string alive = std::to_string(getppid());

  WriteFileBytes("redovo.cnf", "old\r\n");
  // The id after the target's name tells the next writer whose file this is. Of the entries made
  // here, this is the one that meets every condition for removal.
  const std::string left_by_dead = ".redovo.cnf." + dead + "-1-0.tmp";
  const std::string left_by_live = ".redovo.cnf." + alive + "-1-0.tmp";
  const std::string other_pattern = ".redovo.cnf.1-2-3.bak";
  const std::string other_target = ".dbridge.cfg." + dead + "-1-0.tmp";
  for (const std::string& name : {left_by_dead, left_by_live, other_pattern, other_target}) {
    WriteFileBytes(name, "leftover");
  }
  // The name fits and the process is dead, but the entry is a directory and must be left alone.
  const std::string directory_named_so = ".redovo.cnf." + dead + "-2-0.tmp";
  ASSERT_EQ(mkdir(directory_named_so.c_str(), 0700), 0);

  TextFile target;
  // The name is given in capitals while the leftovers carry the spelling on disk, so the search
  // for them has to use the resolved name.
  AssignFile(target, ToShortString("REDOVO.CNF"));
  OpenForWriting(target);
  WriteLine(target, ToShortString("new"));
  CloseFile(target);
  EXPECT_EQ(PendingIoError, 0);

  EXPECT_EQ(ReadFileBytes("redovo.cnf"), "new\r\n");
  Names expected = {directory_named_so, other_target, left_by_live, other_pattern, "redovo.cnf"};
  // The process ids decide how the names sort, so the expected list is put in order at run time.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDirectory(), expected);
  rmdir(directory_named_so.c_str());
}

// A stop that the file layer's next poll acts on, once armed.
bool StopArmed = false;
// Installed for the whole run, so polls during the open and the writes pass without effect; the
// test arms it just before the close.
void PollThatStopsOnceArmed() {
  if (StopArmed) StopProgram(143);
}

// A target with a second name is written over in place at the close, so that
// both names see the new content: the same file, nothing made beside it, the
// old tail cut off. Before the close, and after any stop, nothing on disk
// has changed. A target with one name is still replaced by a new file.
TEST_F(TextFileTest, ATargetWithASecondNameIsWrittenInPlace) {
  enum class Stop { None, BeforeTheClose, DueAtTheClose };
  struct Case {
    const char* label;
    bool second_name;
    bool unnamed;
    std::string old_content;
    int lines;  // of the new content
    Stop stop;
  };
  // Longer than the new content of three lines, which is 108 bytes. Without a cut, 492 old bytes
  // would remain behind it.
  const std::string long_old(600, 'o');
  const Case cases[] = {
      {"two names: both get the new content", true, true, "old\r\n", 50, Stop::None},
      {"two names, named fallback: nothing made beside it either", true, false, "old\r\n", 50,
       Stop::None},
      {"two names: a shorter new content cuts the old tail", true, true, long_old, 3, Stop::None},
      {"two names: no content at all empties the file", true, true, long_old, 0, Stop::None},
      {"two names: a stop before the close changes nothing", true, true, "old\r\n", 50,
       Stop::BeforeTheClose},
      {"two names: a stop due at the close changes nothing", true, true, "old\r\n", 50,
       Stop::DueAtTheClose},
      {"one name: replaced by a new file", false, true, "old\r\n", 50, Stop::None},
  };
  const std::string line = "a line long enough to fill buffers";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StartTextLayer();
    UnnamedTemporaries = c.unnamed;
    StopArmed = false;
    SetStopPoll(PollThatStopsOnceArmed);
    WriteFileBytes("redovo.cnf", c.old_content);
    if (c.second_name) {
      // A hard link makes the file's link count 2, which is what distinguishes it from a target
      // with one name.
      ASSERT_EQ(link("redovo.cnf", "second.cnf"), 0);
    }
    const Names names = c.second_name ? Names{"redovo.cnf", "second.cnf"} : Names{"redovo.cnf"};
    struct stat before;
    ASSERT_EQ(stat("redovo.cnf", &before), 0);

    TextFile target;
    const StopRecord record = RunUntilStop([&] {
      AssignFile(target, ToShortString("Redovo.CNF"));
      OpenForWriting(target);
      CheckIo();
      for (int i = 0; i < c.lines; ++i) WriteLine(target, ToShortString(line));
      CheckIo();
      // Checked for two names only: with one name, a named new file may stand beside the target
      // until the close.
      if (c.second_name) {
        EXPECT_EQ(ReadFileBytes("redovo.cnf"), c.old_content);
        EXPECT_EQ(ListDirectory(), names);
      }
      if (c.stop == Stop::BeforeTheClose) StopProgram(255);
      // Armed after the last write, so the poll made during CloseFile is the one that stops, with
      // 143.
      StopArmed = c.stop == Stop::DueAtTheClose;
      CloseFile(target);
      CheckIo();
      StopArmed = false;
    });
    // Disarmed here as well, because a stop unwinds past the line in the body that does it.
    StopArmed = false;

    std::string expected;
    for (int i = 0; i < c.lines; ++i) expected += line + "\r\n";
    if (c.stop != Stop::None) {
      EXPECT_EQ(record.exit_code, c.stop == Stop::BeforeTheClose ? 255 : 143);
      expected = c.old_content;
    } else {
      EXPECT_EQ(record.exit_code, 0);
      EXPECT_FALSE(record.runtime_error) << "code " << record.error_code;
    }
    EXPECT_EQ(target.mode, FileMode::Closed);
    EXPECT_EQ(ReadFileBytes("redovo.cnf"), expected);
    if (c.second_name) {
      EXPECT_EQ(ReadFileBytes("second.cnf"), expected);
    }
    EXPECT_EQ(ListDirectory(), names);
    struct stat after;
    ASSERT_EQ(stat("redovo.cnf", &after), 0);
    EXPECT_EQ(after.st_size, static_cast<off_t>(expected.size()));
    // In place the file is the same one; a rename puts another in its stead.
    const bool same_file = c.second_name || c.stop != Stop::None;
    // The replacing file exists before the old one goes, so the two cannot share an inode number.
    // An equal number therefore means the old file was kept or written in place.
    EXPECT_EQ(after.st_ino == before.st_ino, same_file);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    // In the row with one name this entry does not exist and the failed unlink is ignored.
    unlink("second.cnf");
    unlink("redovo.cnf");
  }
}

TEST_F(TextFileTest, ReplacedFileKeepsModeOwnerAndLinks) {
  mkdir("real", 0755);
  WriteFileBytes("real/target.cnf", "old");
  // Set explicitly to a mode that differs from the usual 0644, so keeping it cannot be mistaken
  // for the default.
  chmod("real/target.cnf", 0640);
  const bool root = geteuid() == 0;
  // Changing a file's owner normally takes root, so the owner checks below depend on the same
  // flag.
  if (root) chown("real/target.cnf", 1234, 5678);
  symlink("real/target.cnf", "REDOVO.CNF");

  TextFile target;
  AssignFile(target, ToShortString("redovo.CNF"));
  OpenForWriting(target);
  WriteLine(target, ToShortString("new"));
  CloseFile(target);
  ASSERT_EQ(PendingIoError, 0);

  struct stat link_status, file_status;
  // lstat looks at the link itself, where stat would follow it. A rename onto the link's own name
  // would have put a regular file here.
  ASSERT_EQ(lstat("REDOVO.CNF", &link_status), 0);
  EXPECT_TRUE(S_ISLNK(link_status.st_mode));  // the link stays a link
  EXPECT_EQ(ReadFileBytes("real/target.cnf"), "new\r\n");
  ASSERT_EQ(stat("real/target.cnf", &file_status), 0);
  EXPECT_EQ(file_status.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(file_status.st_uid, 1234u);
    EXPECT_EQ(file_status.st_gid, 5678u);
  }
  // The new file is put in place in the directory of the link's target, and no temporary file is
  // left there.
  EXPECT_EQ(ListDirectory("real"), Names{"target.cnf"});

  // A file that did not exist gets the permissions of any new file.
  const mode_t old_mask = umask(027);
  AssignFile(target, ToShortString("fresh.cnf"));
  OpenForWriting(target);
  CloseFile(target);
  // The mask belongs to the whole process, so it is put back before the checks. A new file's 0666
  // without the bits of 027 gives the expected 0640.
  umask(old_mask);
  ASSERT_EQ(stat("fresh.cnf", &file_status), 0);
  EXPECT_EQ(file_status.st_mode & 07777, 0640u);
  // Opening and closing without a write still creates the target, as an empty file.
  EXPECT_EQ(ReadFileBytes("fresh.cnf"), "");
}

}  // namespace
