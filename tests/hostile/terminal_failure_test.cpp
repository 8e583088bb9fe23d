// Every way the real kalvor can end, each in its own pseudo-terminal: the
// terminal's modes are compared field by field with those found at the start,
// the cursor is visible and auto-margins on again, and the old REDOVO.CNF is
// kept unless the run completed. A closed terminal must end the program at
// once and without spinning; one that takes no more output must not keep a
// signal from ending it.
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Generous: the runs share a busy machine, sometimes under sanitizers.
constexpr seconds kPromptDeadline(30);

// Every row runs the two-area run (support/run_table.h), as far as it goes.
constexpr std::span<const RunStep> kRun(kTwoAreaRun);
constexpr int kSteps = static_cast<int>(kRun.size());
// The last line of the new REDOVO.CNF.
constexpr char kLastEntry[] =
    "012     C:\\DB\\ECHO\\CHESS              CHESS                <10>\r\n";

enum class Way {
  Finish,
  CtrlC,
  Signal,         // the row's signal sent with kill
  CloseTerminal,  // kalvor leads the terminal's session: a hangup signal, then input at its end
  EndInput,       // a shell that survives the hangup leads it: only the input ends
  UnwritableTarget,
};

// The child exited with exit_code, or, for an exit_code of -1, was killed
// by signal.
void ExpectEnded(const ChildEnd& end, int exit_code, int signal) {
  if (exit_code >= 0) {
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
    EXPECT_EQ(end.exit_code, exit_code);
  } else {
    EXPECT_FALSE(end.exited) << "exited with status " << end.exit_code;
    EXPECT_EQ(end.signal, signal);
  }
}

// What DBRIDGE.CFG is for a row.
enum class Source {
  Small,  // kTwoAreaConfiguration
  // 100 GB of zeros without a line end (a sparse file, no disk used): the
  // first keyword search reads it for hours, so the row acts while it reads.
  Endless,
};

struct WayOut {
  const char* name;
  Way way;
  int answered;       // steps of the run gone through first
  bool at_next_text;  // then wait for the next step's text; else act at once, in a pause
  int exit_code;      // -1: killed by the row's signal
  int signal = 0;
  Source source = Source::Small;
};

// For gtest's messages: the row's name rather than its bytes.
void PrintTo(const WayOut& row, std::ostream* out) { *out << row.name; }

const WayOut kWaysOut[] = {
    {"NormalEnd", Way::Finish, kSteps, false, 0},
    {"CtrlCAtTheOriginPrompt", Way::CtrlC, 1, true, 255},
    {"CtrlCDuringANotesPage", Way::CtrlC, 6, true, 255},
    {"RuntimeErrorOnADirectoryNamedLikeTheTarget", Way::UnwritableTarget, 0, false, 5},
    {"SigtermAtTheLevelPrompt", Way::Signal, 2, true, 128 + SIGTERM, SIGTERM},
    {"SigtermDuringTheLastPause", Way::Signal, kSteps, false, 128 + SIGTERM, SIGTERM},
    {"SighupWithTheTerminalStillOpen", Way::Signal, 3, true, 128 + SIGHUP, SIGHUP},
    // Terminating signals that no key of this terminal sends, but kill does.
    {"Sigusr1AtAnAreaPrompt", Way::Signal, 4, true, 128 + SIGUSR1, SIGUSR1},
    {"SigalrmDuringAPause", Way::Signal, 2, false, 128 + SIGALRM, SIGALRM},
    {"SigquitAtTheOriginPrompt", Way::Signal, 1, true, -1, SIGQUIT},
    {"TerminalClosedAtThePrompt", Way::CloseTerminal, 1, true, 128 + SIGHUP},
    {"TerminalClosedDuringAPause", Way::CloseTerminal, 2, false, 128 + SIGHUP},
    {"TerminalClosedDuringANotesPage", Way::CloseTerminal, 7, true, 128 + SIGHUP},
    {"InputEndsAtThePrompt", Way::EndInput, 1, true, 128 + SIGHUP},
    {"InputEndsDuringAPause", Way::EndInput, 2, false, 128 + SIGHUP},
    {"InputEndsDuringANotesPage", Way::EndInput, 7, true, 128 + SIGHUP},
    {"CrashSignalAtAnAreaPrompt", Way::Signal, 4, true, -1, SIGSEGV},
    {"CrashSignalDuringTheLastPause", Way::Signal, kSteps, false, -1, SIGSEGV},
    // Signals no key of this terminal sends, whose default also ends the
    // process.
    {"SigvtalrmAtTheLevelPrompt", Way::Signal, 2, true, 128 + SIGVTALRM, SIGVTALRM},
    {"SigprofAtTheLevelPrompt", Way::Signal, 2, true, 128 + SIGPROF, SIGPROF},
    {"SigtrapAtTheOriginPrompt", Way::Signal, 1, true, -1, SIGTRAP},
    // Every way out while the program reads a DBRIDGE.CFG without end.
    {"CtrlCWhileReadingWithoutEnd", Way::CtrlC, 1, false, 255, 0, Source::Endless},
    {"SigtermWhileReadingWithoutEnd", Way::Signal, 1, false, 128 + SIGTERM, SIGTERM,
     Source::Endless},
    {"SighupWhileReadingWithoutEnd", Way::Signal, 1, false, 128 + SIGHUP, SIGHUP, Source::Endless},
    {"TerminalClosedWhileReadingWithoutEnd", Way::CloseTerminal, 1, false, 128 + SIGHUP, 0,
     Source::Endless},
    {"InputEndsWhileReadingWithoutEnd", Way::EndInput, 1, false, 128 + SIGHUP, 0, Source::Endless},
};

// 100 GB: more than any machine reads before a test's deadline.
constexpr off_t kEndlessBytes = off_t{100} << 30;

double CpuSeconds(const struct rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time the running child has used so far; negative when it cannot be read.
double CpuSecondsSoFar(pid_t pid) {
  clockid_t clock{};
  timespec used{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// No core files: they would stand beside the target, and a crash of the
// program under test is what some rows send on purpose.
void NoCoreFiles() {
  struct rlimit core {};
  getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &core);
}

// Bytes pid has read so far, files and terminal together; 0 when unknown.
long long BytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  long long value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  return 0;
}

class TerminalFailure : public testing::TestWithParam<WayOut> {
 protected:
  void SetUp() override { NoCoreFiles(); }
};

TEST_P(TerminalFailure, PutsTheTerminalBackAndKeepsTheOldTarget) {
  const WayOut& c = GetParam();
  ScratchDirectory directory;
  if (c.source == Source::Endless) {
    directory.WriteFile("DBRIDGE.CFG", "");
    ASSERT_EQ(truncate((directory.Path() / "DBRIDGE.CFG").c_str(), kEndlessBytes), 0)
        << "no sparse file here: " << std::strerror(errno);
  } else {
    directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
  }
  if (c.way == Way::UnwritableTarget) {
    std::filesystem::create_directory(directory.Path() / "REDOVO.CNF");
  } else {
    directory.WriteFile("REDOVO.CNF", kTwoAreaOldTarget);
  }
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  // The shell leads the session and ignores the hangup, so kalvor learns of
  // the terminal's end only from its input; the shell's end is kalvor's.
  ASSERT_TRUE(c.way == Way::EndInput
                  ? terminal.Start({"/bin/sh", "-c", "trap '' HUP; \"$0\"; exit $?", KALVOR_BINARY},
                                   options)
                  : terminal.Start({KALVOR_BINARY}, options));

  ASSERT_TRUE(AnswerSteps(terminal, kRun.first(c.answered), kPromptDeadline));
  if (c.at_next_text) {
    ASSERT_TRUE(terminal.WaitForText(kRun[c.answered].prompt, kPromptDeadline));
  }
  if (c.source == Source::Endless) {
    // The first search reads on and on: act once it has read a good part.
    const pid_t reader = c.way == Way::EndInput ? OnlyChildOf(terminal.Pid()) : terminal.Pid();
    ASSERT_GT(reader, 0) << "kalvor is not found under its shell";
    ASSERT_TRUE(terminal.WaitUntil([&] { return BytesRead(reader) > (64 << 20); },
                                   "kalvor reading 64 MB of DBRIDGE.CFG", kPromptDeadline));
    // The title is complete before the reading starts, so it shows while
    // the reading goes on, not only once the first question comes.
    EXPECT_TRUE(terminal.WaitForText("Converts DBRIDGE.CFG into REDOVO.CNF", kPromptDeadline));
  }

  double cpu_before = 0;
  const auto acted_at = std::chrono::steady_clock::now();
  switch (c.way) {
    case Way::Finish:
    case Way::UnwritableTarget: break;
    case Way::CtrlC: ASSERT_TRUE(terminal.Type("\x03")); break;
    case Way::Signal: terminal.SendSignal(c.signal); break;
    case Way::CloseTerminal:
      cpu_before = CpuSecondsSoFar(terminal.Pid());
      ASSERT_GE(cpu_before, 0) << "cannot read the child's CPU clock";
      terminal.Hangup();
      break;
    case Way::EndInput: {
      const pid_t kalvor = OnlyChildOf(terminal.Pid());
      ASSERT_GT(kalvor, 0) << "kalvor is not found under its shell";
      // The shell's end reports its own CPU time together with kalvor's.
      cpu_before = CpuSecondsSoFar(terminal.Pid()) + CpuSecondsSoFar(kalvor);
      ASSERT_GE(cpu_before, 0) << "cannot read the CPU clocks";
      terminal.Hangup();
      break;
    }
  }
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  const ChildEnd& end = terminal.End();
  ExpectEnded(end, c.exit_code, c.signal);

  if (c.way == Way::CloseTerminal || c.way == Way::EndInput) {
    // Not a speed goal: a program that waits on the terminal that went away,
    // or spins on it, never ends on its own; one that notices ends in a few
    // milliseconds.
    const auto took = std::chrono::duration_cast<milliseconds>(end.reaped_at - acted_at);
    const double cpu_after = CpuSeconds(end.usage) - cpu_before;
    RecordProperty("ms_to_end", static_cast<int>(took.count()));
    RecordProperty("cpu_us_to_end", static_cast<int>(cpu_after * 1e6));
    EXPECT_LT(took, seconds(1));
    // Reading goes on at full speed until the end is noticed: only a run
    // that waited for keys must have been idle.
    if (c.source == Source::Small) {
      EXPECT_LT(cpu_after, 0.1);
    }
  } else {
    EXPECT_EQ(TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow()),
              std::vector<std::string>{});
    EXPECT_TRUE(terminal.CursorVisible()) << terminal.ScreenDump();
    EXPECT_TRUE(terminal.AutoMargins());
    const CellLook pen = terminal.Pen();
    EXPECT_TRUE(pen.foreground.is_default && pen.background.is_default && !pen.bold)
        << "the shell's next output would not be in the default colours";
  }

  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}))
      << "nothing may be left beside the target";
  if (c.way == Way::UnwritableTarget) {
    EXPECT_TRUE(std::filesystem::is_directory(directory.Path() / "REDOVO.CNF"));
  } else if (c.way == Way::Finish) {
    const std::string target = directory.ReadFile("REDOVO.CNF");
    EXPECT_TRUE(target.ends_with(kLastEntry)) << target;
  } else {
    EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), kTwoAreaOldTarget);
  }
}

struct StopSignal {
  const char* name;
  int signal;     // SIGINT: the interrupt key typed
  int exit_code;  // -1: killed by the signal
};

void PrintTo(const StopSignal& row, std::ostream* out) { *out << row.name; }

class StalledTerminal : public testing::TestWithParam<StopSignal> {
 protected:
  void SetUp() override { NoCoreFiles(); }
};

// A terminal that takes no more output (a stalled connection) must not keep
// the program from ending on a signal: what the terminal would not take is
// dropped, and its modes are put back all the same.
TEST_P(StalledTerminal, StillEndsOnASignal) {
  const StopSignal& c = GetParam();
  if (!std::ifstream("/proc/self/syscall")) GTEST_SKIP() << "needs /proc/PID/syscall";
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
  directory.WriteFile("REDOVO.CNF", kTwoAreaOldTarget);
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
  ASSERT_TRUE(AnswerSteps(terminal, kRun.first(3), kPromptDeadline));
  ASSERT_TRUE(terminal.WaitForText(kRun[3].prompt, kPromptDeadline));
  ASSERT_TRUE(StallOutput(terminal, kPromptDeadline));
  if (c.signal == SIGINT) {
    // Input still flows when output does not.
    ASSERT_TRUE(terminal.Type("\x03"));
  } else {
    terminal.SendSignal(c.signal);
  }
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  const ChildEnd& end = terminal.End();
  ExpectEnded(end, c.exit_code, c.signal);
  EXPECT_EQ(TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow()),
            std::vector<std::string>{});
  EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), kTwoAreaOldTarget);
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
}

// The state letter of pid in /proc ('S' sleeping, 'T' stopped...); '?' when unknown.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : '?';
}

// A job-control stop sent with kill (the suspend key itself is off while
// kalvor runs): the terminal is the shell's again while kalvor is stopped,
// and kalvor's once more when the shell brings it back, its picture drawn
// anew.
TEST(SuspendedRun, GivesTheTerminalBackWhileStoppedAndTakesItAgainOnContinue) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
  directory.WriteFile("REDOVO.CNF", kTwoAreaOldTarget);
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  // A job-control shell, as at a prompt: kalvor runs as its foreground job,
  // and once kalvor is stopped the shell reads a line, then brings it back.
  ASSERT_TRUE(terminal.Start(
      {"/bin/sh", "-c", "set -m; \"$0\"; read -r line; fg; exit $?", KALVOR_BINARY}, options));
  ASSERT_TRUE(AnswerSteps(terminal, kRun.first(2), kPromptDeadline));
  ASSERT_TRUE(terminal.WaitForText(kRun[2].prompt, kPromptDeadline));

  const pid_t kalvor = OnlyChildOf(terminal.Pid());
  ASSERT_GT(kalvor, 0) << "kalvor is not found under its shell";
  kill(kalvor, SIGTSTP);
  // The last bytes before the stop may still be on their way to the emulator.
  ASSERT_TRUE(terminal.WaitUntil(
      [&] {
        return ProcessState(kalvor) == 'T' && terminal.CursorVisible() && terminal.AutoMargins();
      },
      "kalvor stopped, cursor shown and auto-margins on", kPromptDeadline));
  EXPECT_EQ(TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow()),
            std::vector<std::string>{});

  // Whatever the shell showed meanwhile is gone once kalvor is back.
  terminal.ForgetScreen();
  ASSERT_TRUE(terminal.Type("\n"));
  const std::string prompt = "Enter a DEFAULT echomail security level : ";
  ASSERT_TRUE(terminal.WaitUntil(
      [&] {
        return (terminal.TermiosNow().lflag & (ICANON | ECHO)) == 0 &&
               terminal.Text(23, 11, 10 + static_cast<int>(prompt.size())) == prompt &&
               terminal.Text(11, 33, 45) == "KALVOR v. 1.0";
      },
      "kalvor's modes and picture back", kPromptDeadline));
  EXPECT_FALSE(terminal.AutoMargins());

  ASSERT_TRUE(AnswerSteps(terminal, kRun.subspan(2), kPromptDeadline));
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_TRUE(terminal.End().exited);
  EXPECT_EQ(terminal.End().exit_code, 0);
  EXPECT_EQ(TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow()),
            std::vector<std::string>{});
  EXPECT_TRUE(directory.ReadFile("REDOVO.CNF").ends_with(kLastEntry));
}

const StopSignal kStopSignals[] = {
    {"CtrlC", SIGINT, 255},
    {"Sigterm", SIGTERM, 128 + SIGTERM},
    {"Sighup", SIGHUP, 128 + SIGHUP},
    {"CrashSignal", SIGSEGV, -1},
};

INSTANTIATE_TEST_SUITE_P(Signals, StalledTerminal, testing::ValuesIn(kStopSignals),
                         [](const testing::TestParamInfo<StopSignal>& row) {
                           return std::string(row.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(WaysOut, TerminalFailure, testing::ValuesIn(kWaysOut),
                         [](const testing::TestParamInfo<WayOut>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
