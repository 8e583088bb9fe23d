// Where the real kalvor leaves the terminal's cursor on each way out: the
// ^C or the run-time error report where the program shows it, then column
// 1 of a row below every frame, so that what the shell writes next (here
// a line the shell running kalvor echoes) lands there and not in a window.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <ostream>
#include <span>
#include <string>

#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::seconds;

constexpr seconds kPromptDeadline(30);
constexpr std::span<const RunStep> kRun(kTwoAreaRun);

enum class Way { Finish, CtrlC, Signal, ReadOnlyTarget, DirectoryTarget };

struct WayOut {
  const char* name;
  Way way;
  int answered;  // steps of the two-area run answered first
  int signal;
  int exit_code;
  // The ^C or report, and the row and column (1-based) where it shows;
  // null where nothing is shown (a ^C scrolled out of a one-row window).
  const char* mark;
  int mark_row, mark_column;
  int cursor_row;  // where the cursor ends, at column 1
  // The start of the plain line written there once the terminal is given
  // back (the explanation of an error, what a complete run wrote), which
  // puts the shell's line one row lower; null for none.
  const char* plain = nullptr;
};

void PrintTo(const WayOut& row, std::ostream* out) { *out << row.name; }

const WayOut kWaysOut[] = {
    // The level window's one row scrolls the ^C away; its frame ends on row 24.
    {"CtrlCAtTheLevelPrompt", Way::CtrlC, 2, 0, 255, nullptr, 0, 0, 25},
    {"CtrlCAtTheOriginPrompt", Way::CtrlC, 1, 0, 255, "^C", 22, 51, 25},
    {"ReadOnlyTarget", Way::ReadOnlyTarget, 1, 0, 5, "Runtime error 005 at ", 16, 21, 19,
     "kalvor: cannot write REDOVO.CNF: "},
    {"DirectoryNamedTarget", Way::DirectoryTarget, 0, 0, 5, "Runtime error 005 at ", 16, 21, 19,
     "kalvor: cannot write REDOVO.CNF: it is a directory (run-time error 5)"},
    {"SigtermAtTheLevelPrompt", Way::Signal, 2, SIGTERM, 128 + SIGTERM, nullptr, 0, 0, 25},
    {"SighupAtAnAreaPrompt", Way::Signal, 3, SIGHUP, 128 + SIGHUP, nullptr, 0, 0, 25},
    {"Sigusr1DuringTheNotes", Way::Signal, 6, SIGUSR1, 128 + SIGUSR1, nullptr, 0, 0, 19},
    // The closing sequence puts the cursor on row 24 itself, below the title.
    {"CompleteRun", Way::Finish, static_cast<int>(kRun.size()), 0, 0, nullptr, 0, 0, 24,
     "REDOVO.CNF written: 57 lines, 2 echo areas"},
};

// The lowest row (1-based) that shows anything but blanks in the default
// colours; 0 for none.
int LowestPictureRow(const PtyTerminal& terminal) {
  for (int row = terminal.Rows(); row >= 1; --row) {
    if (terminal.TrimmedRow(row) != "") return row;
    for (int column = 1; column <= terminal.Columns(); ++column) {
      if (!terminal.LookAt(column, row).background.is_default) return row;
    }
  }
  return 0;
}

// Runs kalvor, then writes its status without a line end, as a prompt is
// written; the interrupt is left to kalvor.
constexpr char kShellAfter[] =
    "trap '' INT; \"$0\"; status=$?; printf 'shell: %s' $status; exit $status";

class Leaving : public testing::TestWithParam<WayOut> {};

TEST_P(Leaving, PutsTheCursorBelowThePicture) {
  const WayOut& c = GetParam();
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
  std::span<const RunStep> steps = kRun;
  if (c.way == Way::DirectoryTarget) {
    ASSERT_EQ(mkdir((directory.Path() / "REDOVO.CNF").c_str(), 0777), 0);
    steps = steps.subspan(1);  // a directory is no file to ask about
  } else {
    directory.WriteFile("REDOVO.CNF", kTwoAreaOldTarget);
    if (c.way == Way::ReadOnlyTarget) {
      ASSERT_EQ(chmod((directory.Path() / "REDOVO.CNF").c_str(), 0444), 0);
    }
  }
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  ASSERT_TRUE(terminal.Start({"/bin/sh", "-c", kShellAfter, KALVOR_BINARY}, options));
  ASSERT_TRUE(AnswerSteps(terminal, steps.first(c.answered), kPromptDeadline));
  if (c.way == Way::CtrlC || c.way == Way::Signal) {
    ASSERT_TRUE(terminal.WaitForText(steps[c.answered].prompt, kPromptDeadline));
  }
  if (c.way == Way::CtrlC) {
    ASSERT_TRUE(terminal.Type("\x03"));
  } else if (c.way == Way::Signal) {
    const pid_t kalvor = OnlyChildOf(terminal.Pid());
    ASSERT_GT(kalvor, 0) << "kalvor is not found under its shell";
    kill(kalvor, c.signal);
  }
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_TRUE(terminal.End().exited);
  EXPECT_EQ(terminal.End().exit_code, c.exit_code);

  const std::string said = "shell: " + std::to_string(c.exit_code);
  ASSERT_TRUE(terminal.WaitForText(said, seconds(5))) << terminal.ScreenDump();
  if (c.mark != nullptr) {
    const std::string mark = c.mark;
    EXPECT_EQ(
        terminal.Text(c.mark_row, c.mark_column, c.mark_column + static_cast<int>(mark.size()) - 1),
        mark)
        << terminal.ScreenDump();
  }
  // The shell's line stands on its own at column 1 of the row the program
  // left the cursor on (or below the plain line written there), and
  // everything above it is the program's.
  int shell_row = c.cursor_row;
  if (c.plain != nullptr) {
    EXPECT_TRUE(terminal.TrimmedRow(c.cursor_row).starts_with(c.plain)) << terminal.ScreenDump();
    ++shell_row;
  }
  EXPECT_EQ(terminal.TrimmedRow(shell_row), said) << terminal.ScreenDump();
  EXPECT_EQ(LowestPictureRow(terminal), shell_row);
}

// On a terminal of 24 rows a window's frame ends on the last row: the
// picture moves up one line so that the shell's line fits below it.
TEST(Leaving, ScrollsOnceWhenTheFrameEndsOnTheLastRow) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
  directory.WriteFile("REDOVO.CNF", kTwoAreaOldTarget);
  PtyTerminal terminal;
  PtyOptions options;
  options.rows = 24;
  options.working_directory = directory.Path();
  ASSERT_TRUE(terminal.Start({"/bin/sh", "-c", kShellAfter, KALVOR_BINARY}, options));
  ASSERT_TRUE(AnswerSteps(terminal, kRun.first(2), kPromptDeadline));
  ASSERT_TRUE(terminal.WaitForText(kRun[2].prompt, kPromptDeadline));
  ASSERT_TRUE(terminal.Type("\x03"));
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_EQ(terminal.End().exit_code, 255);
  ASSERT_TRUE(terminal.WaitForText("shell: 255", seconds(5))) << terminal.ScreenDump();
  EXPECT_EQ(terminal.TrimmedRow(24), "shell: 255") << terminal.ScreenDump();
  // The level window's bottom, drawn on row 24, and the title's, on row 18.
  EXPECT_EQ(terminal.Text(23, 10, 10), "\u2514") << terminal.ScreenDump();
  EXPECT_EQ(terminal.Text(17, 20, 20), "\u255a");
}

INSTANTIATE_TEST_SUITE_P(WaysOut, Leaving, testing::ValuesIn(kWaysOut),
                         [](const testing::TestParamInfo<WayOut>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
