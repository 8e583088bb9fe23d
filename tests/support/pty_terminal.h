// PtyTerminal: a program run in a pseudo-terminal whose output is fed into a
// VtermEmulator, so a test or a benchmark can type like an operator and read
// the screen the way a person would. Owns the child, the master side and
// the emulator. Rows and columns passed in and handed out are 1-based.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/plain_run.h"
#include "support/vterm_emulator.h"

// How the child is started.
struct PtyOptions {
  int columns = 80;
  int rows = 25;
  std::string term = "xterm-256color";
  // The child's locale, as LANG: the LC_ variables, LANG and LANGUAGE of the
  // test's own environment are left out, so that the character set the
  // child chooses does not hang on the machine's. Empty: those as they are.
  std::string locale = "C.UTF-8";
  // The character set the emulated terminal reads the child's bytes in.
  VtermEncoding encoding = VtermEncoding::Utf8;
  std::filesystem::path working_directory;  // empty: the test's own
  // Extra NAME=value entries, in place of the same names' entries of the
  // test's environment. The test's own NO_COLOR, COLUMNS, LINES and TMUX
  // never reach the child; given here, they do.
  std::vector<std::string> environment;
  // Names left out of the child's environment altogether (TMUX, say).
  std::vector<std::string> unset;
  // Another user to run as, taken after fork and before the working
  // directory and exec; the terminal becomes that user's, as at a login.
  // Only a parent running as root can start a child so; a program that user
  // could not reach (a checkout in a private directory) runs from a copy.
  std::optional<ChildUser> user;
  // With user: the real user id, where it is not user's (the effective
  // one), as a set-user-id program runs.
  std::optional<uid_t> real_uid;
  // The child's controlling terminal is a second pseudo-terminal, not the
  // one its standard streams are on (as for a program started from one
  // terminal with its streams on another); what reaches the second is read
  // by ElsewhereOutput.
  bool controlled_elsewhere = false;
};

// How the child ended.
struct ChildEnd {
  bool exited = false;
  int exit_code = -1;
  int signal = 0;  // the signal that killed it, when not exited
  struct rusage usage {};
  std::chrono::steady_clock::time_point reaped_at;  // when the parent saw the end
};

// The termios fields a program must put back, compared one by one.
struct TermiosSnapshot {
  tcflag_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
  std::vector<cc_t> cc;
};

// Names of the fields of after that differ from before ("c_lflag", "c_cc[VMIN]"...).
std::vector<std::string> TermiosDifferences(const TermiosSnapshot& before,
                                            const TermiosSnapshot& after);

class PtyTerminal {
 public:
  PtyTerminal();
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Starts argv (argv[0] a path) in a new pseudo-terminal as the session
  // leader with it as its controlling terminal.
  testing::AssertionResult Start(const std::vector<std::string>& argv,
                                 const PtyOptions& options = {});

  // Reads output until condition holds; on the deadline (or the child's end
  // with the condition still false) kills the child and fails with the screen.
  testing::AssertionResult WaitUntil(const std::function<bool()>& condition, std::string_view what,
                                     std::chrono::milliseconds deadline);
  // Waits until text (UTF-8) shows anywhere on the screen.
  testing::AssertionResult WaitForText(std::string_view text, std::chrono::milliseconds deadline);

  // Sends bytes as typed keys, reading output meanwhile so neither side stalls.
  testing::AssertionResult Type(std::string_view bytes,
                                std::chrono::milliseconds deadline = std::chrono::seconds(20));

  // Waits for the child to end, reading its last output; on the deadline kills
  // it and fails.
  testing::AssertionResult WaitForExit(std::chrono::milliseconds deadline);
  // Valid after WaitForExit succeeded.
  const ChildEnd& End() const { return end_; }
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  void SendSignal(int signal_number);
  // Closes the master side: the terminal goes away (a hangup for the child).
  void Hangup();
  // While held, the child's output is left unread, as a stalled connection
  // leaves it: once the terminal's buffers are full, the child's writes wait.
  void HoldOutput(bool hold) { output_held_ = hold; }

  // Resizes the terminal as a user resizes its window: what the child wrote
  // so far is read at the old size, then the emulator takes the new one and
  // the kernel tells the child (SIGWINCH).
  testing::AssertionResult Resize(int columns, int rows);
  // What the child wrote to its controlling terminal, when that is the
  // second one (PtyOptions::controlled_elsewhere), so far.
  std::string ElsewhereOutput();
  // Bytes typed that the child has not read yet, those still on their way
  // to its side of the terminal included: none only once it has read all.
  int UnreadInput() const;
  // Lines the emulator pushed off its top and rectangles it moved so far.
  int Scrolls() const { return emulator_ != nullptr ? emulator_->scrolls : 0; }

  // Blanks the emulator's screen behind the child's back, as a terminal that
  // lost its picture; only a full repaint brings it back.
  void ForgetScreen();

  // The termios of the terminal as found before the child started, and now.
  const TermiosSnapshot& TermiosBefore() const { return termios_before_; }
  TermiosSnapshot TermiosNow() const;

  // Row text as UTF-8, all columns, blanks kept; empty cells read as blanks.
  std::string Row(int row) const;
  // Row text with trailing blanks removed.
  std::string TrimmedRow(int row) const;
  // Text of columns first..last of row.
  std::string Text(int row, int first_column, int last_column) const;
  // Every row trimmed and numbered ("01|text"), one a line, as golden screens
  // are kept.
  std::string NumberedRows() const;
  // The numbered rows with the cursor's place, for failure messages.
  std::string ScreenDump() const;
  CellLook LookAt(int column, int row) const;
  // The colours and bold attribute that the next character would be written in.
  CellLook Pen() const;
  int CursorColumn() const;
  int CursorRow() const;
  bool CursorVisible() const { return emulator_ == nullptr || emulator_->cursor_visible; }
  // Auto-margin mode as last set by the child (on at reset).
  bool AutoMargins() const { return auto_margins_; }
  // The emulator's modes now; asks it what its keys would send, without
  // sending anything to the child.
  EmulatorModes Modes();
  // How often the child rang the bell.
  int Bells() const { return emulator_ != nullptr ? emulator_->bells : 0; }
  // Controls and sequences the emulator did not act on, one described a line
  // ("control 05", "osc 4;1;...", "csi ?1$p"...), in order.
  const std::vector<std::string>& UnhandledSequences() const;
  // Bytes the emulator sent to the child on its own: answers to queries.
  const std::string& Answers() const;
  // Every byte the child wrote, in order.
  const std::string& Transcript() const { return transcript_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  // Reads what is there within timeout and feeds it to the emulator; false
  // when nothing came.
  bool Pump(std::chrono::milliseconds timeout);
  void Feed(const char* bytes, size_t count);
  // Reaps the child if it ended; true when it has.
  bool Reap(bool block);
  void KillChild();

  int master_ = -1;
  int slave_ = -1;             // kept to read the terminal's modes
  int elsewhere_master_ = -1;  // the second terminal's, with controlled_elsewhere
  pid_t pid_ = -1;
  ChildEnd end_;
  int columns_ = 80;
  int rows_ = 25;
  std::unique_ptr<VtermEmulator> emulator_;  // made at the start, of the child's size
  bool auto_margins_ = true;
  bool output_held_ = false;
  std::string transcript_;
  TermiosSnapshot termios_before_;
};

// The one child of parent (kalvor under a shell or strace); -1 when there is
// none.
pid_t OnlyChildOf(pid_t parent);

// The number of the system call pid is inside (also while a tracer holds it
// at the call's entry), with its first argument as the kernel shows it; -1
// when it runs or the kernel does not tell (no /proc/PID/syscall).
long SystemCallOf(pid_t pid, std::string* first_argument = nullptr);

// True when pid waits in a write to its standard output; false also when the
// kernel does not tell.
bool WritingToStandardOutput(pid_t pid);

// The full path of strace when it can trace, fail and delay calls here; else
// empty, with why in reason.
std::string UsableStrace(std::string& reason);

// Stalls the terminal as a stalled connection does: holds its output and
// sends window-size signals (a full-screen program repaints on each, some
// kilobytes) until the terminal's buffers are full and the child is seen
// twice in a row waiting in its write, so that a write merely passing
// through is not taken for it. Fails when that is not seen within deadline.
testing::AssertionResult StallOutput(PtyTerminal& terminal, std::chrono::milliseconds deadline);
