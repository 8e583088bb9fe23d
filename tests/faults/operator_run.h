// The built kalvor in a pseudo-terminal, optionally under strace so that its
// system calls can be made to fail or be killed from outside, answered the
// way an operator answers the standard run of the end-to-end full run's data.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

// Generous: the runs share a busy machine, sometimes under sanitizers.
inline constexpr std::chrono::seconds kRunDeadline(60);

// The REDOVO.CNF that every run finds, and must find again unless it ends
// complete.
inline const std::string kOldTarget = "; the Redovo setup that works\r\nold\r\n";

// The standard run: the answers that give the full run's expected_REDOVO.CNF.
inline constexpr auto kStandardRun = ThenNotesPages({
    {"shall I overwrite it <y/N> ? ", "y\r"},
    {"Is this ok ? ", "n\r"},
    {"Enter the new ORIGIN line :", "Harbour Lights BBS - Halifax\r"},
    {"Enter a DEFAULT echomail security level : ", "10\r"},
    {"Echo Area | FIDONEWS | What security level <10> ? ", "\r"},
    {"Echo Area | TECHTALK | What security level <10> ? ", "20\r"},
    {"Echo Area | CHESS | What security level <10> ? ", "  50\r"},
});

// The bytes of a file of the end-to-end full run (tests/e2e/data/full_run).
std::string ReadFaultData(const std::string& name);

// A scratch directory with DBRIDGE.CFG and the old REDOVO.CNF, and a second
// one beside it for strace's log, so the log never sits among the files
// checked.
struct FaultScene {
  FaultScene();
  ScratchDirectory work;
  ScratchDirectory logs;
  std::string LogPath() const { return (logs.Path() / "strace.log").string(); }
};

// Starts kalvor in scene.work under strace (the full path), with options
// given before the program (such as "-e", "inject=..."), logging to
// scene.LogPath() with descriptor paths shown.
testing::AssertionResult StartTraced(PtyTerminal& terminal, const FaultScene& scene,
                                     const std::string& strace,
                                     const std::vector<std::string>& options);

// Answers each question of the standard run once it shows, until the last
// (or the given number of them) is answered or the run ends by itself; fails
// only when a deadline passes.
testing::AssertionResult AnswerEveryQuestion(PtyTerminal& terminal, int& answered,
                                             int questions = -1);

// Answers each question of the standard run once it shows, until the run
// ends by itself, and waits for that end. Fails only when a deadline passes.
// answered counts the questions answered.
testing::AssertionResult AnswerUntilTheEnd(PtyTerminal& terminal, int& answered);

// Answers each question of the standard run that comes before prompt, then
// waits until prompt shows and leaves it unanswered. Fails when a deadline
// passes, the run ends first, or prompt is none of the run's.
testing::AssertionResult AnswerUntilShown(PtyTerminal& terminal, std::string_view prompt);

// The lines of strace's log.
std::vector<std::string> ReadLog(const FaultScene& scene);

// One call in strace's log.
struct TracedCall {
  std::string name;
  std::string descriptor;  // the path strace shows for the first argument, if any
  bool killed = false;     // the call the run died in
  bool injected = false;   // the call strace made fail
};

// The calls of the log in order.
std::vector<TracedCall> CallsInLog(const std::vector<std::string>& lines);

// True when the call's descriptor is directory or lies inside it.
bool InDirectory(const TracedCall& call, const std::filesystem::path& directory);

// Where a fault is aimed: the nth call of name in the run (strace's count
// for when=), which is the kth of those that the aim's test accepts.
struct FaultAim {
  std::string name;
  int nth = 0;
  int kth = 0;
};

// After a run with the fault at aim.nth: true when it landed on the kth
// accepted call (flag marks the call it landed on). Otherwise aims again
// where that call was or should come: a write of the terminal more or fewer
// than in the first run moves the count.
bool HitOrAimAgain(const std::vector<TracedCall>& calls, bool TracedCall::*flag,
                   const std::function<bool(const TracedCall&)>& accepted, FaultAim& aim);

// The "Runtime error NNN at XXXX:XXXX." line on the screen, or empty.
std::string ReportOnScreen(const PtyTerminal& terminal);

// The plain explanation of a run-time error with code, as it shows on the
// screen after the report ("kalvor: ... (run-time error 5)"), or empty.
std::string ExplanationOnScreen(const PtyTerminal& terminal, int code);

// The end of every failed run: the report with its code and its plain
// explanation below it, the same status, REDOVO.CNF byte for byte as before
// and exactly entries in the directory.
void ExpectStoppedCleanly(const PtyTerminal& terminal, const FaultScene& scene, int code,
                          const std::vector<std::string>& entries = {"DBRIDGE.CFG", "REDOVO.CNF"});

// True when text shows on some row of the screen.
bool ScreenShows(const PtyTerminal& terminal, const std::string& text);

// Starts argv (kalvor itself unless given) in scene.work, without strace.
testing::AssertionResult StartInScene(PtyTerminal& terminal, const FaultScene& scene,
                                      const std::vector<std::string>& argv = {KALVOR_BINARY});
