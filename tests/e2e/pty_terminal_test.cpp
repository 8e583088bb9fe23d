// The pseudo-terminal harness against small shell children: what they print
// shows on the emulated screen with its colours and cursor, typed keys reach
// them, changed terminal modes are caught, and every wait ends.
#include "support/pty_terminal.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace {

using std::chrono::seconds;

// Runs one-line /bin/sh scripts on a pseudo-terminal and checks the harness from both sides: the
// emulated screen and the way the child ended. Each script goes through Shell into Start. Where
// the child stays alive for the checks, a wait for text it prints comes first, so keys and signals
// find it already running. End is read after WaitForExit has succeeded, and the files a child
// writes are read after that too. Each case has its own PtyTerminal, so no screen, mode or exit
// status carries over.
std::vector<std::string> Shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

TEST(PtyTerminal, ShowsTextColoursCursorAndModes) {
  PtyTerminal terminal;
  // Blue background (ANSI 4), bright white (15), a double-line glyph, the
  // cursor hidden and auto-margins off, then a wait for a line.
  ASSERT_TRUE(
      terminal.Start(Shell("printf '\\033[2J\\033[5;10H\\033[44;97mHELLO\\342\\225\\220\\033[0m"
                           "\\033[?25l\\033[?7l\\033[20;3Hterm=%s cols=%s\033[31m' \"$TERM\" "
                           "\"$(stty size)\"; read x")));
  ASSERT_TRUE(terminal.WaitForText("cols=", seconds(20)));
  ASSERT_TRUE(
      terminal.WaitUntil([&] { return !terminal.CursorVisible(); }, "hidden cursor", seconds(20)));
  // Text takes the row, then the first and last column: columns 10 to 15 are six cells, five
  // letters and one glyph sent as three UTF-8 bytes.
  EXPECT_EQ(terminal.Text(5, 10, 15), "HELLO\u2550");
  // Columns 1 and 2 were never written, hence the two leading blanks. stty size prints rows before
  // columns, so 25 80 is a screen of 25 rows by 80 columns.
  EXPECT_EQ(terminal.TrimmedRow(20), "  term=xterm-256color cols=25 80");
  // LookAt takes the column first, the reverse of Text.
  const CellLook hello = terminal.LookAt(10, 5);
  EXPECT_EQ(hello.background, (CellColour{false, 4}));
  EXPECT_EQ(hello.foreground, (CellColour{false, 15}));
  const CellLook plain = terminal.LookAt(1, 1);
  EXPECT_TRUE(plain.foreground.is_default);
  EXPECT_TRUE(plain.background.is_default);
  EXPECT_FALSE(terminal.AutoMargins());
  // The script's last escape sets red (31, index 1) after the text, so only the pen shows it; the
  // earlier reset left the background default.
  EXPECT_EQ(terminal.Pen().foreground, (CellColour{false, 1}));
  EXPECT_TRUE(terminal.Pen().background.is_default);
  EXPECT_EQ(terminal.CursorRow(), 20);
  EXPECT_EQ(terminal.CursorColumn(), 33);  // after the 30 characters from column 3
}

TEST(PtyTerminal, TypedLineReachesChildInItsDirectory) {
  ScratchDirectory directory;
  PtyOptions options;
  options.working_directory = directory.Path();
  PtyTerminal terminal;
  ASSERT_TRUE(terminal.Start(
      Shell("printf 'name? '; read x; printf '%s' \"$x\" > answer; pwd > where; exit 3"), options));
  ASSERT_TRUE(terminal.WaitForText("name?", seconds(20)));
  // Enter sends a carriage return, which the line discipline turns into the newline that ends
  // read.
  ASSERT_TRUE(terminal.Type("Kalvor\r"));
  ASSERT_TRUE(terminal.WaitForExit(seconds(20)));
  EXPECT_TRUE(terminal.End().exited);
  EXPECT_EQ(terminal.End().exit_code, 3);
  EXPECT_EQ(directory.ReadFile("answer"), "Kalvor");
  EXPECT_EQ(directory.ReadFile("where"), directory.Path().string() + "\n");
  // The canonical line discipline echoed the typed text.
  EXPECT_NE(terminal.Row(1).find("name? Kalvor"), std::string::npos);
}

// A variable of the test process's own environment, set for one scope and
// put back as it was after it.
class RunnerVariable {
 public:
  RunnerVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~RunnerVariable() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  RunnerVariable(const RunnerVariable&) = delete;
  RunnerVariable& operator=(const RunnerVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The child's terminal is the emulated one: what the environment of the
// test process says of the terminal it runs in (its size, a tmux around it,
// no colour wanted) does not reach the child, so that a run gives the same
// result wherever the suite is started; the same names given as extra
// entries do reach it.
TEST(PtyTerminal, ChildSeesNothingOfTheTestsOwnTerminal) {
  struct Case {
    const char* label;
    const char* name;
    std::vector<std::string> extra;  // PtyOptions::environment
    const char* seen;                // the child's value, or "unset"
  };
  const Case cases[] = {
      {"inside tmux", "TMUX", {}, "unset"},
      {"tmux given", "TMUX", {"TMUX=/tmp/tmux-1000/default,1,0"}, "/tmp/tmux-1000/default,1,0"},
      {"columns", "COLUMNS", {}, "unset"},
      {"lines", "LINES", {}, "unset"},
      {"no colour", "NO_COLOR", {}, "unset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RunnerVariable runner(c.name, "set by the test's own terminal");
    PtyOptions options;
    options.environment = c.extra;
    PtyTerminal terminal;
    ASSERT_TRUE(
        terminal.Start(Shell(std::string("printf '<%s>' \"${") + c.name + "-unset}\""), options));
    ASSERT_TRUE(terminal.WaitForExit(seconds(20)));
    EXPECT_EQ(terminal.TrimmedRow(1), std::string("<") + c.seen + ">");
  }
}

// Typed bytes count as unread until the child has read them, in the moment
// after the write, when they are still on their way to it, too. The child
// reads only once the test opens its gate, a named pipe.
TEST(PtyTerminal, TypedBytesCountAsUnreadUntilTheChildReadsThem) {
  ScratchDirectory directory;
  ASSERT_EQ(mkfifo((directory.Path() / "gate").c_str(), 0600), 0);
  PtyOptions options;
  options.working_directory = directory.Path();
  PtyTerminal terminal;
  ASSERT_TRUE(terminal.Start(
      Shell("stty raw -echo; echo ready; read go < gate; head -c 2 > /dev/null; echo taken; "
            "exec sleep 600"),
      options));
  ASSERT_TRUE(terminal.WaitForText("ready", seconds(20)));
  ASSERT_TRUE(terminal.Type("ab"));
  EXPECT_EQ(terminal.UnreadInput(), 2);
  std::ofstream(directory.Path() / "gate") << "\n";
  ASSERT_TRUE(terminal.WaitForText("taken", seconds(20)));
  EXPECT_EQ(terminal.UnreadInput(), 0);
}

TEST(PtyTerminal, TermiosComparisonNamesWhatAChildLeftChanged) {
  struct Case {
    const char* label;
    const char* script;
    std::vector<std::string> changed;  // exactly these, or at least these when !exact
    bool exact;
  };
  const Case cases[] = {
      {"untouched", "exit 0", {}, true},
      {"echo off", "stty -echo", {"c_lflag"}, true},
      {"no output processing", "stty -opost", {"c_oflag"}, true},
      {"other erase key", "stty erase '^H'", {"c_cc[VERASE]"}, true},
      // What else raw mode touches differs between stty versions.
      {"raw", "stty raw", {"c_iflag", "c_lflag"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.Start(Shell(c.script)));
    ASSERT_TRUE(terminal.WaitForExit(seconds(20)));
    // The modes belong to the terminal, not the process, so they can still be compared after the
    // child has gone.
    const std::vector<std::string> changed =
        TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow());
    if (c.exact) {
      EXPECT_EQ(changed, c.changed);
    } else {
      // Only the listed fields are looked for, so further changes made by raw mode pass.
      for (const std::string& field : c.changed)
        EXPECT_NE(std::find(changed.begin(), changed.end(), field), changed.end()) << field;
    }
  }
}

TEST(PtyTerminal, MissedWaitKillsTheChildAndShowsTheScreen) {
  PtyTerminal terminal;
  // exec puts sleep in the shell's place, so the status collected at the end is that of sleep
  // itself, with no shell in between.
  ASSERT_TRUE(terminal.Start(Shell("echo waiting here; exec sleep 600")));
  ASSERT_TRUE(terminal.WaitForText("waiting here", seconds(20)));
  // Kept in a variable because this wait is meant to fail and its message is checked next.
  const testing::AssertionResult missed = terminal.WaitForText("never shown", seconds(1));
  EXPECT_FALSE(missed);
  EXPECT_NE(std::string(missed.message()).find("01|waiting here"), std::string::npos)
      << missed.message();
  EXPECT_FALSE(terminal.Running());
  ASSERT_TRUE(terminal.WaitForExit(seconds(5)));
  EXPECT_EQ(terminal.End().signal, SIGKILL);
}

TEST(PtyTerminal, HangupAndSignalsReachTheChild) {
  {
    SCOPED_TRACE("closing the terminal");
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.Start(Shell("echo up; exec sleep 600")));
    ASSERT_TRUE(terminal.WaitForText("up", seconds(20)));
    // Losing the terminal makes the kernel send SIGHUP to the session leader.
    terminal.Hangup();
    ASSERT_TRUE(terminal.WaitForExit(seconds(20)));
    EXPECT_EQ(terminal.End().signal, SIGHUP);
  }
  {
    SCOPED_TRACE("Ctrl-C typed");
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.Start(Shell("echo up; exec sleep 600")));
    ASSERT_TRUE(terminal.WaitForText("up", seconds(20)));
    // Byte 3 is the interrupt character: the line discipline turns it into SIGINT for the
    // foreground process group instead of passing it on as input.
    ASSERT_TRUE(terminal.Type("\x03"));
    ASSERT_TRUE(terminal.WaitForExit(seconds(20)));
    EXPECT_EQ(terminal.End().signal, SIGINT);
  }
  {
    SCOPED_TRACE("SIGTERM sent");
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.Start(Shell("echo up; exec sleep 600")));
    ASSERT_TRUE(terminal.WaitForText("up", seconds(20)));
    // No key produces SIGTERM, so this one is sent without typing.
    terminal.SendSignal(SIGTERM);
    ASSERT_TRUE(terminal.WaitForExit(seconds(20)));
    EXPECT_EQ(terminal.End().signal, SIGTERM);
  }
}

}  // namespace
