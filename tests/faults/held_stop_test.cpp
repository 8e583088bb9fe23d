// When a stop is acted on in the real binary: the commit of the new
// REDOVO.CNF is one step (a stop during its sync is held until the commit is
// decided: before the rename the old file stays and the stop's status is
// given, after it the run is complete), and the break on the last notes page
// or in the closing pause ends the run without waiting out the pause.
#include <signal.h>
#include <sys/syscall.h>

#include <cstddef>
#include <fstream>

#include "faults/operator_run.h"

namespace {

const std::vector<std::string> kCleanEntries = {"DBRIDGE.CFG", "REDOVO.CNF"};

enum class Action { CtrlC, Sigterm };

struct CommitStop {
  const char* label;
  int slow_fsync;  // which fsync of the run is slowed: 1 the new file's, 2 its directory's
  Action action;
  int exit_code;
  bool new_file_in_place;
};

void PrintTo(const CommitStop& row, std::ostream* out) { *out << row.label; }

class StopDuringTheCommit : public testing::TestWithParam<CommitStop> {};

TEST_P(StopDuringTheCommit, IsHeldUntilTheCommitIsDecided) {
  const CommitStop& c = GetParam();
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  if (!std::ifstream("/proc/self/syscall")) GTEST_SKIP() << "needs /proc/PID/syscall";
  FaultScene scene;
  PtyTerminal terminal;
  // Two seconds in the sync: the stop lands while it is made.
  ASSERT_TRUE(
      StartTraced(terminal, scene, strace,
                  {"-e", "trace=fsync", "-e",
                   "inject=fsync:delay_enter=2000000:when=" + std::to_string(c.slow_fsync)}));
  int answered = 0;
  ASSERT_TRUE(AnswerEveryQuestion(terminal, answered));
  const pid_t kalvor = OnlyChildOf(terminal.Pid());
  ASSERT_GT(kalvor, 0) << "kalvor is not found under strace";
  // The directory's sync comes after the rename: the new file is in place
  // by then, which tells it from the new file's own (quick) sync.
  const std::string golden = ReadFaultData("expected_REDOVO.CNF");
  ASSERT_TRUE(terminal.WaitUntil(
      [&] {
        return SystemCallOf(kalvor) == SYS_fsync &&
               (c.slow_fsync != 2 || scene.work.ReadFile("REDOVO.CNF") == golden);
      },
      "kalvor in its slow fsync", kRunDeadline));
  switch (c.action) {
    case Action::CtrlC: ASSERT_TRUE(terminal.Type("\x03")); break;
    case Action::Sigterm: kill(kalvor, SIGTERM); break;
  }
  ASSERT_TRUE(terminal.WaitForExit(kRunDeadline));
  EXPECT_TRUE(terminal.End().exited) << "killed by signal " << terminal.End().signal;
  EXPECT_EQ(terminal.End().exit_code, c.exit_code) << terminal.ScreenDump();
  EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"),
            c.new_file_in_place ? ReadFaultData("expected_REDOVO.CNF") : kOldTarget);
  EXPECT_EQ(scene.work.Entries(), kCleanEntries);
  // The break is shown exactly when it is what ended the run.
  EXPECT_EQ(ScreenShows(terminal, "^C"), c.exit_code == 255) << terminal.ScreenDump();
}

const CommitStop kCommitStops[] = {
    {"CtrlCWhileTheNewFileIsSynced", 1, Action::CtrlC, 255, false},
    {"SigtermWhileTheNewFileIsSynced", 1, Action::Sigterm, 128 + SIGTERM, false},
    {"CtrlCAfterTheRename", 2, Action::CtrlC, 0, true},
    {"SigtermAfterTheRename", 2, Action::Sigterm, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, StopDuringTheCommit, testing::ValuesIn(kCommitStops),
                         [](const testing::TestParamInfo<CommitStop>& row) {
                           return std::string(row.param.label);
                         });

// Whether a poll line of strace's log waited on the terminal's input until
// its timeout ran out: a pause sat through. A poll that a break's wake-up
// ends at once is no wait, even when it was given a timeout.
bool WaitedOutATimeout(const std::string& line) {
  const std::size_t call = line.find("poll([");
  if (call == std::string::npos || line.find("fd=0<") == std::string::npos) return false;
  // poll([...], count, timeout) = 0 (Timeout)
  const std::size_t close = line.find("], ", call);
  if (close == std::string::npos) return false;
  const std::size_t timeout_at = line.find(", ", close + 3);
  if (timeout_at == std::string::npos || line.compare(timeout_at, 4, ", 0)") == 0) return false;
  return line.find("= 0 (Timeout)") != std::string::npos;
}

struct BreakLate {
  const char* label;
  std::size_t answers_first;  // of the standard run's questions, before the break
  const char* wait_for;
};

void PrintTo(const BreakLate& row, std::ostream* out) { *out << row.label; }

class BreakAtTheEnd : public testing::TestWithParam<BreakLate> {};

TEST_P(BreakAtTheEnd, IsActedOnWithoutWaitingOutThePause) {
  const BreakLate& c = GetParam();
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  FaultScene scene;
  PtyTerminal terminal;
  ASSERT_TRUE(StartTraced(terminal, scene, strace, {"-e", "trace=poll,ppoll"}));
  int answered = 0;
  ASSERT_TRUE(AnswerEveryQuestion(terminal, answered, static_cast<int>(c.answers_first)));
  ASSERT_EQ(answered, static_cast<int>(c.answers_first));
  ASSERT_TRUE(terminal.WaitForText(c.wait_for, kRunDeadline));
  ASSERT_TRUE(terminal.Type("\x03"));
  ASSERT_TRUE(terminal.WaitForExit(kRunDeadline));
  EXPECT_EQ(terminal.End().exit_code, 255) << terminal.ScreenDump();
  EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"), kOldTarget);
  EXPECT_EQ(scene.work.Entries(), kCleanEntries);

  bool after_break = false;
  for (const std::string& line : ReadLog(scene)) {
    if (line.find("--- SIGINT") != std::string::npos) after_break = true;
    if (after_break) {
      EXPECT_FALSE(WaitedOutATimeout(line)) << "waited after the break: " << line;
    }
  }
  EXPECT_TRUE(after_break) << "strace's log shows no SIGINT";
}

const BreakLate kBreaksLate[] = {
    {"OnTheLastNotesPage", kStandardRun.size() - 1, kLastNotesPrompt},
    // The pause begins with the last page's key; the title is on the screen.
    {"InTheClosingPause", kStandardRun.size(), "KALVOR v. 1.0"},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, BreakAtTheEnd, testing::ValuesIn(kBreaksLate),
                         [](const testing::TestParamInfo<BreakLate>& row) {
                           return std::string(row.param.label);
                         });

}  // namespace
