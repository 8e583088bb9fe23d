// The terminal platform on a real (pseudo-)terminal, through the probe: put
// back on every way out (Enter, Ctrl-C, SIGTERM, SIGHUP, the terminal going
// away) with termios, cursor, auto-margins and colours as they were; its
// refusals; typed keys reaching the line editor; the repaint after SIGWINCH.
#include <signal.h>
#include <sys/time.h>
#include <termios.h>

#include <chrono>

#include "support/pty_terminal.h"

namespace {

using std::chrono::seconds;

// Starts the probe and waits until it reads its line; checks that it took
// the terminal over meanwhile (raw modes, hidden cursor, its window drawn).
void StartProbe(PtyTerminal& terminal) {
  ASSERT_TRUE(terminal.Start({PROBE_BINARY}));
  ASSERT_TRUE(terminal.WaitForText("Probe ready, type a line:", seconds(30)));
  ASSERT_TRUE(terminal.WaitUntil([&] { return !terminal.CursorVisible(); }, "the cursor hidden",
                                 seconds(30)));
  EXPECT_EQ(terminal.Text(5, 10, 11), "\u2554\u2550");  // the double frame's corner
  const TermiosSnapshot running = terminal.TermiosNow();
  EXPECT_EQ(running.lflag & (ECHO | ICANON), 0u) << "echo and line input off while running";
  EXPECT_NE(running.lflag & ISIG, 0u) << "the interrupt key keeps its signal";
  EXPECT_EQ(running.iflag & IXON, 0u) << "Ctrl-S reaches the program";
}

// text filled with blanks to width cells (text counted in code points).
std::string PadTo(const std::string& text, size_t width) {
  size_t cells = 0;
  for (unsigned char byte : text) cells += (byte & 0xC0) != 0x80;
  return text + std::string(width > cells ? width - cells : 0, ' ');
}

void ExpectTerminalPutBack(const PtyTerminal& terminal) {
  EXPECT_EQ(TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow()),
            std::vector<std::string>{});
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_TRUE(terminal.AutoMargins());
  // Default colours for whatever the shell writes next.
  const CellLook pen = terminal.Pen();
  EXPECT_TRUE(pen.foreground.is_default && pen.background.is_default && !pen.bold);
}

TEST(TerminalRestore, EveryWayOutPutsTheTerminalBack) {
  enum Way { Enter, CtrlC, Terminate, HangupSignal };
  struct Case {
    const char* label;
    Way way;
    int exit_code;
    const char* shown_after;  // text left on the screen
  };
  const Case cases[] = {
      {"a line ended by Enter", Enter, 0, "Probe got <hello>"},
      {"Ctrl-C at the line read", CtrlC, 255, "^C"},
      {"SIGTERM", Terminate, 128 + SIGTERM, "Probe ready"},
      {"SIGHUP with the terminal still there", HangupSignal, 128 + SIGHUP, "Probe ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PtyTerminal terminal;
    StartProbe(terminal);
    if (testing::Test::HasFatalFailure()) return;
    switch (c.way) {
      case Enter: ASSERT_TRUE(terminal.Type("hello\r")); break;
      case CtrlC: ASSERT_TRUE(terminal.Type("hel\x03")); break;
      case Terminate: terminal.SendSignal(SIGTERM); break;
      case HangupSignal: terminal.SendSignal(SIGHUP); break;
    }
    ASSERT_TRUE(terminal.WaitForExit(seconds(30)));
    EXPECT_TRUE(terminal.End().exited) << "killed by signal " << terminal.End().signal;
    EXPECT_EQ(terminal.End().exit_code, c.exit_code);
    EXPECT_TRUE(terminal.WaitForText(c.shown_after, seconds(1))) << terminal.ScreenDump();
    // The picture stays: the frame is still on the screen.
    EXPECT_EQ(terminal.Text(5, 10, 11), "\u2554\u2550") << terminal.ScreenDump();
    ExpectTerminalPutBack(terminal);
  }
}

// Started with its streams on a terminal that is not its controlling one,
// the program puts that terminal back at a stop, whose last bytes go
// through a second description of it: the controlling terminal gets
// nothing.
TEST(TerminalRestore, AStopGoesToTheOutputsTerminalNotTheControllingOne) {
  PtyTerminal terminal;
  PtyOptions options;
  options.controlled_elsewhere = true;
  ASSERT_TRUE(terminal.Start({PROBE_BINARY}, options));
  ASSERT_TRUE(terminal.WaitForText("Probe ready, type a line:", seconds(30)));
  ASSERT_TRUE(terminal.WaitUntil([&] { return !terminal.CursorVisible(); }, "the cursor hidden",
                                 seconds(30)));
  terminal.SendSignal(SIGTERM);
  ASSERT_TRUE(terminal.WaitForExit(seconds(30)));
  EXPECT_EQ(terminal.End().exit_code, 128 + SIGTERM);
  ExpectTerminalPutBack(terminal);
  EXPECT_EQ(terminal.ElsewhereOutput(), "");
}

// The terminal goes away under the program: it must end on its own, soon,
// without spinning on the dead terminal.
TEST(TerminalRestore, ClosedTerminalEndsTheProgramWithoutSpinning) {
  PtyTerminal terminal;
  StartProbe(terminal);
  if (testing::Test::HasFatalFailure()) return;
  terminal.Hangup();
  ASSERT_TRUE(terminal.WaitForExit(seconds(10)));
  const ChildEnd& end = terminal.End();
  EXPECT_TRUE((end.exited && end.exit_code == 128 + SIGHUP) || end.signal == SIGHUP)
      << "exited " << end.exited << " status " << end.exit_code << " signal " << end.signal;
  const double cpu_seconds = end.usage.ru_utime.tv_sec + end.usage.ru_utime.tv_usec / 1e6 +
                             end.usage.ru_stime.tv_sec + end.usage.ru_stime.tv_usec / 1e6;
  // A program that spins on a dead terminal burns a whole core until killed;
  // one that stops spends a few milliseconds.
  EXPECT_LT(cpu_seconds, 1.0);
}

// What the platform cannot drive it refuses at once with one line and status
// 1, touching nothing; the smallest terminal it takes is 80 x 24.
TEST(TerminalRestore, RefusesWhatItCannotDrive) {
  struct Case {
    const char* label;
    int columns, rows;
    const char* term;
    const char* program;
    const char* redirection;  // of a standard stream away from the terminal; null: none
    const char* shown;
    int exit_code;
  };
  const Case cases[] = {
      {"79 columns", 79, 25, "xterm-256color", PROBE_BINARY, nullptr,
       "kalvor: the terminal has 79 columns", 1},
      {"23 rows", 80, 23, "xterm-256color", PROBE_BINARY, nullptr,
       "kalvor: the terminal has 80 columns and 23", 1},
      {"dumb terminal", 80, 25, "dumb", PROBE_BINARY, nullptr, "kalvor: the terminal \"dumb\"", 1},
      {"standard input not a terminal", 80, 25, "xterm-256color", KALVOR_BINARY, "</dev/null",
       "kalvor: standard input is not a terminal; kalvor --batch reads the answers", 1},
      {"standard output not a terminal", 80, 25, "xterm-256color", KALVOR_BINARY, ">/dev/null",
       "kalvor: standard output is not a terminal; kalvor --batch writes a plain", 1},
      {"80 x 24 is enough", 80, 24, "xterm-256color", PROBE_BINARY, nullptr, "Probe ready", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PtyOptions options;
    options.columns = c.columns;
    options.rows = c.rows;
    options.term = c.term;
    PtyTerminal terminal;
    const std::string program = c.program;
    ASSERT_TRUE(
        c.redirection != nullptr
            ? terminal.Start({"/bin/sh", "-c", "exec '" + program + "' " + c.redirection}, options)
            : terminal.Start({program}, options));
    ASSERT_TRUE(terminal.WaitForText(c.shown, seconds(30))) << terminal.ScreenDump();
    if (c.exit_code == 0) {
      ASSERT_TRUE(terminal.Type("\r"));
    }
    ASSERT_TRUE(terminal.WaitForExit(seconds(30)));
    EXPECT_TRUE(terminal.End().exited);
    EXPECT_EQ(terminal.End().exit_code, c.exit_code);
    ExpectTerminalPutBack(terminal);
  }
}

// Keys typed at the real terminal, through the key decoder into the line
// editor, and the line shown back in code page 437 glyphs.
TEST(TerminalPlatformPty, TypedKeysReachTheLineEditor) {
  struct Case {
    const char* label;
    const char* typed;
    const char* line;  // as shown back, UTF-8
  };
  const Case cases[] = {
      {"the terminal's erase key (DEL) is Backspace", "helx\x7flo\r", "hello"},
      {"Ctrl-S erases too: no flow control", "helx\x13lo\r", "hello"},
      {"an arrow key is ignored", "he\x1b[Dllo\r", "hello"},
      {"a function key is ignored", "hel\x1bOPlo\r", "hello"},
      {"Tab is ignored", "hel\tlo\r", "hello"},
      {"a UTF-8 letter with a code page 437 glyph", "caf\xc3\xa9\r", "caf\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PtyTerminal terminal;
    StartProbe(terminal);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(terminal.Type(c.typed));
    ASSERT_TRUE(terminal.WaitForExit(seconds(30)));
    EXPECT_EQ(terminal.End().exit_code, 0);
    EXPECT_EQ(terminal.Text(8, 11, 40), PadTo("Probe got <" + std::string(c.line) + ">", 30));
  }
}

// tmux before 3.5 repeats nothing after a UTF-8 glyph, so under tmux with a
// TERM that has rep, the frame must be sent glyph by glyph: a repeat comes
// only after a printable ASCII byte.
TEST(TerminalPlatformPty, SendsNoRepeatOfAUtf8GlyphUnderTmux) {
  PtyTerminal terminal;
  PtyOptions options;
  options.term = "xterm-256color";
  options.environment = {"TMUX=/tmp/tmux-1000/default,4242,0"};
  ASSERT_TRUE(terminal.Start({PROBE_BINARY}, options));
  ASSERT_TRUE(terminal.WaitForText("Probe ready, type a line:", seconds(30)));
  const std::string& sent = terminal.Transcript();
  for (std::size_t at = sent.find("\x1b["); at != std::string::npos;
       at = sent.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < sent.size() && sent[end] >= '0' && sent[end] <= '9') ++end;
    if (end == at + 2 || end >= sent.size() || sent[end] != 'b') continue;
    const auto before = static_cast<unsigned char>(at > 0 ? sent[at - 1] : 0);
    EXPECT_TRUE(before >= 0x20 && before <= 0x7E)
        << "a repeat of a glyph not of ASCII at byte " << at;
  }
  std::string top = "\u2554";
  for (int column = 11; column <= 69; ++column) top += "\u2550";
  EXPECT_EQ(terminal.Text(5, 10, 70), top + "\u2557");
  ASSERT_TRUE(terminal.Type("\r"));
  ASSERT_TRUE(terminal.WaitForExit(seconds(30)));
}

// A terminal that lost its picture gets all of it again once the window-size
// signal has come, at the next update.
TEST(TerminalPlatformPty, RepaintsEverythingAfterWindowChange) {
  PtyTerminal terminal;
  StartProbe(terminal);
  if (HasFatalFailure()) return;
  terminal.ForgetScreen();
  ASSERT_EQ(terminal.Text(5, 10, 11), "  ");
  terminal.SendSignal(SIGWINCH);
  ASSERT_TRUE(terminal.Type("x"));
  ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.Text(7, 11, 12) == "x "; },
                                 "the typed key echoed", seconds(30)));
  EXPECT_EQ(terminal.Text(5, 10, 11), "\u2554\u2550");
  EXPECT_EQ(terminal.Text(6, 11, 35), "Probe ready, type a line:");
  ASSERT_TRUE(terminal.Type("\r"));
  ASSERT_TRUE(terminal.WaitForExit(seconds(30)));
  EXPECT_EQ(terminal.End().exit_code, 0);
}

}  // namespace
