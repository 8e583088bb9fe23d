// The stops: what RunUntilStop hands back, the exit hooks, the console
// streams closed at the stop, the report's text, its plain explanation and
// where they go, and the places of check sites.
#include "text/program_stop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scratch_directory.h"
#include "text/text_file.h"
#ifdef _WIN32
#include <windows.h>

#include "text/windows/system_errors_windows.h"
#endif

namespace {

class StopTest : public ::testing::Test {
 protected:
  void SetUp() override { StartTextLayer(); }
  void TearDown() override { StartTextLayer(); }
};

std::string HookLog;
void HookA() { HookLog += 'A'; }
void HookB() { HookLog += 'B'; }
void HookC() { HookLog += 'C'; }
void HookThatStops() {
  HookLog += 'S';
  StopProgram(3);
}

TEST(RuntimeErrorReport, HasTheFixedShape) {
  struct Case {
    std::uint16_t code;
    Place place;
    const char* report;
  };
  const Case cases[] = {
      {2, {0x0003, 0x001A}, "Runtime error 002 at 0003:001A.\r\n"},
      {101, {0xFFFF, 0xABCD}, "Runtime error 101 at FFFF:ABCD.\r\n"},
      {5, {0, 0}, "Runtime error 005 at 0000:0000.\r\n"},
      {162, {0x0029, 0x0100}, "Runtime error 162 at 0029:0100.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    EXPECT_EQ(FormatRuntimeErrorReport(c.code, c.place), c.report);
  }
}

TEST_F(StopTest, RunUntilStopRecordsHowTheBodyEnded) {
  StopRecord record = RunUntilStop([] {});
  EXPECT_EQ(record.exit_code, 0);
  EXPECT_FALSE(record.runtime_error);

  record = RunUntilStop([] { StopProgram(10); });
  EXPECT_EQ(record.exit_code, 10);
  EXPECT_FALSE(record.runtime_error);

  int line = 0;
  record = RunUntilStop([&] {
    PendingIoError = 5;
    line = __LINE__ + 1;  // the place must be the line of the check
    CheckIo();
  });
  EXPECT_EQ(record.exit_code, 5);
  EXPECT_TRUE(record.runtime_error);
  EXPECT_EQ(record.error_code, 5);
  EXPECT_EQ(record.place.file_number, 0xFFFF);  // a test file has no number
  EXPECT_EQ(record.place.line, line);
  EXPECT_EQ(PendingIoError, 0);

  // CheckIo with nothing pending goes on.
  record = RunUntilStop([] {
    CheckIo();
    StopProgram(7);
  });
  EXPECT_EQ(record.exit_code, 7);

  // Memory that runs out anywhere is the failed allocation's 203, with a
  // place of the program's own.
  record = RunUntilStop([] { throw std::bad_alloc(); });
  EXPECT_EQ(record.exit_code, 203);
  EXPECT_TRUE(record.runtime_error);
  EXPECT_EQ(record.error_code, 203);
  EXPECT_EQ(record.place.file_number, SourceFileNumber("program_stop.cpp"));
}

// The stop poll is how long work learns of a stop; once the run's end is
// recorded it is not asked again, so nothing can change that end.
int PollsSeen = 0;
void PollThatStops() {
  ++PollsSeen;
  StopProgram(143);
}
void HookThatPolls() { PollForStop(); }

TEST_F(StopTest, PollForStopActsUntilAStopIsRecorded) {
  PollForStop();  // none set: nothing happens
  SetStopPoll(PollThatStops);
  PollsSeen = 0;
  StopRecord record = RunUntilStop([] {
    PollForStop();
    ADD_FAILURE() << "the poll's stop did not unwind";
  });
  EXPECT_EQ(record.exit_code, 143);
  EXPECT_EQ(PollsSeen, 1);

  AddExitHook(HookThatPolls);
  record = RunUntilStop([] { StopProgram(0); });
  EXPECT_EQ(record.exit_code, 0);
  EXPECT_EQ(PollsSeen, 1) << "a hook's poll after the stop must do nothing";
}

TEST_F(StopTest, HooksRunNewestFirstAndOnce) {
  HookLog.clear();
  AddExitHook(HookA);
  AddExitHook(HookB);
  AddExitHook(HookC);
  StopRecord record = RunUntilStop([] { StopProgram(10); });
  EXPECT_EQ(HookLog, "CBA");
  EXPECT_EQ(record.exit_code, 10);

  HookLog.clear();
  record = RunUntilStop([] { StopOnError(203); });
  EXPECT_EQ(HookLog, "");  // the list was used up by the first stop
  EXPECT_EQ(record.error_code, 203);

  // A hook that stops again runs once; the hooks under it still run and
  // the first stop stays the one recorded: a complete run is not undone.
  HookLog.clear();
  AddExitHook(HookA);
  AddExitHook(HookThatStops);
  AddExitHook(HookC);
  record = RunUntilStop([] { StopProgram(0); });
  EXPECT_EQ(HookLog, "CSA");
  EXPECT_EQ(record.exit_code, 0);

  // A hook registered during the body also runs at a normal end.
  HookLog.clear();
  RunUntilStop([] { AddExitHook(HookB); });
  EXPECT_EQ(HookLog, "B");
}

// A console output whose close acts on a break, as the console's does.
std::string ShownAtClose;
int ClosesSeen = 0;
void RecordingTransfer(TextFile& file) {
  ShownAtClose.append(reinterpret_cast<const char*>(file.buffer.data()), file.position);
  file.position = 0;
}
void BreakingClose(TextFile&) {
  ++ClosesSeen;
  StopProgram(255);
}
void PlainOpen(TextFile& file, FileMode mode) { file.mode = mode; }
const TextFileDriver BreakingDriver = {PlainOpen, RecordingTransfer, nullptr, BreakingClose};

TEST_F(StopTest, ConsoleCloseRunsButTheFirstStopStands) {
  ClosesSeen = 0;
  ShownAtClose.clear();
  ConsoleOutput.driver = &BreakingDriver;
  StopRecord record = RunUntilStop([] {
    WriteText(ConsoleOutput, ToShortString("last words"));
    PendingIoError = 104;  // left pending: the close must still write them out
    StopOnError(2);
  });
  EXPECT_EQ(ShownAtClose, "last words");
  EXPECT_EQ(ClosesSeen, 1);
  EXPECT_EQ(record.exit_code, 2);
  EXPECT_TRUE(record.runtime_error);
}

TEST_F(StopTest, OtherExceptionsStillDiscardTheUnfinishedTarget) {
  ScratchDirectory dir{ScratchUse::Entered};
  WriteFileBytes("REDOVO.CNF", "old\r\n");
  TextFile target;
  AssignFile(target, ToShortString("Redovo.CNF"));
  EXPECT_THROW(RunUntilStop([&] {
                 OpenForWriting(target);
                 CheckIo();
                 WriteLine(target, ToShortString("new"));
                 throw std::runtime_error("not a stop");
               }),
               std::runtime_error);
  EXPECT_EQ(target.mode, FileMode::Closed);
  EXPECT_EQ(ReadFileBytes("REDOVO.CNF"), "old\r\n");
  EXPECT_EQ(ListDirectory(), std::vector<std::string>{"REDOVO.CNF"});
}

// What write_report writes to descriptor, sent to a file while it runs.
template <typename Action>
std::string CaptureDescriptor(Action write_report, int descriptor) {
  ScratchDirectory dir{ScratchUse::Entered};
  const int saved = dup(descriptor);
  const int capture = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(capture, descriptor);
  close(capture);
  write_report();
  dup2(saved, descriptor);
  close(saved);
  return ReadFileBytes("out");
}

// The plain line for standard error names the work that failed, the file
// and the system's reason; without file work, what the code means.
TEST_F(StopTest, AnErrorIsExplainedByTheWorkThatFailed) {
  ScratchDirectory dir{ScratchUse::Entered};
  ASSERT_EQ(mkdir("OUT.CNF", 0755), 0);
  struct Case {
    const char* label;
    void (*body)();
    std::string explanation;
  };
  // The system's own words for a file that is not there.
#ifdef _WIN32
  const std::string not_there = WindowsErrorText(ERROR_FILE_NOT_FOUND);
#else
  const std::string not_there = "No such file or directory";
#endif
  const Case cases[] = {
      {"a source that is not there",
       [] {
         TextFile file;
         AssignFile(file, ToShortString("nosuch.cfg"));
         OpenForReading(file);
         CheckIo();
       },
       "kalvor: cannot read NOSUCH.CFG: " + not_there + " (run-time error 2)"},
      {"a directory where the target goes",
       [] {
         TextFile file;
         AssignFile(file, ToShortString("out.cnf"));
         OpenForWriting(file);
         CheckIo();
       },
       "kalvor: cannot write OUT.CNF: it is a directory (run-time error 5)"},
      {"memory that runs out", [] { throw std::bad_alloc(); },
       "kalvor: not enough memory (run-time error 203)"},
      {"a stop of the program's own", [] { StopOnError(5); },
       "kalvor: access denied (run-time error 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StartTextLayer();
    const StopRecord record = RunUntilStop(c.body);
    EXPECT_EQ(record.explanation, c.explanation);
    // The explanation goes to standard error.
    EXPECT_EQ(CaptureDescriptor([&] { WriteRuntimeErrorExplanation(record); }, STDERR_FILENO),
              std::string(c.explanation) + "\n");
  }
  const StopRecord plain_stop = RunUntilStop([] { StopProgram(10); });
  EXPECT_EQ(plain_stop.explanation, "");
}

TEST(PlaceOf, UsesTheFileNumberAndTheLine) {
  // A place is the file's number and the line, whatever the path.
  const std::source_location here = std::source_location::current();
  const Place place = PlaceOf(here);
  EXPECT_EQ(place.file_number, 0xFFFF);
  EXPECT_EQ(place.line, here.line());
}

}  // namespace
