// Terminal benchmark: the bytes the renderer sends for the program's
// standard screen sequence on an 80 x 25 xterm-256color, step by step, and
// the CPU time and wake-ups of a process waiting at a key read. Prints a
// table; it measures and never fails. The real program's run, ncurses and
// the lower bound are set side by side by kalvor_bench_steps (bench/compare).
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/console_start.h"
#include "console/framed_window.h"
#include "platform/platform.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_platform.h"
#include "console/screen.h"
#include "proc_usage.h"
#include "recording_platform.h"
#include "text/short_string.h"
#include "text/text_file.h"

namespace {

void Show(const char* text) {
  WriteText(ConsoleOutput, ToShortString(text));
  CheckIo();
}

void ShowLine(const char* text = "") {
  WriteLine(ConsoleOutput, ToShortString(text));
  CheckIo();
}

void ShowCentred(const char* text, std::uint8_t width, bool line_end) {
  const ShortString centred = CentreText(ToShortString(text), width);
  if (line_end) {
    WriteLine(ConsoleOutput, centred);
  } else {
    WriteText(ConsoleOutput, centred);
  }
  CheckIo();
}

void NotesPage(const char* heading, const std::vector<const char*>& body) {
  SetForeground(15);
  ShowLine(heading);
  ShowLine();
  SetForeground(0);
  for (const char* line : body) ShowLine(line);
  ShowLine();
  ShowLine();
  SetForeground(7);
  ShowCentred("press any key", 68, false);
}

struct Step {
  const char* name;
  std::size_t bytes;
  std::size_t full_repaint;
  const char* ncurses;
};

void BytesTable() {
  TerminalCaps caps;
  if (LoadTerminalCaps("xterm-256color", nullptr, caps) != CapsLoad::Loaded) {
    std::printf("no terminfo entry for xterm-256color: byte table skipped\n");
    return;
  }
  RecordingPlatform platform(caps);
  StartTextLayer();
  StartWindowStack();
  StartConsole(platform);

  std::vector<Step> steps;
  auto record = [&](const char* name, const char* ncurses) {
    platform.Present();
    steps.push_back({name, platform.TakeSent(), platform.FullRepaint(), ncurses});
  };

  ClearWindow();
  record("clear the screen", "99");

  OpenFramedWindow(20, 10, 60, 18, 15, 1, 2);
  HideCursor();
  SetForeground(12);
  ShowCentred("KALVOR v. 1.0", 38, true);
  SetForeground(14);
  ShowLine();
  ShowCentred("Converts DBRIDGE.CFG into REDOVO.CNF", 38, true);
  ShowLine();
  ShowCentred("Ctrl-C quits, no file is changed", 38, true);
  SetForeground(15);
  record("title window", "554");

  OpenFramedWindow(10, 22, 70, 24, 15, 4, 1);
  ShowCursor();
  ClearWindow();
  Show("Enter a DEFAULT echomail security level : ");
  record("prompt window", "500");

  for (const char key : std::string("1000")) {
    ConsoleWriteChar(static_cast<std::uint8_t>(key));
    record("echoed key", "35");
  }

  ConsoleWriteChar(13);
  ConsoleWriteChar(10);
  CloseTopWindow();
  record("Enter, prompt closed", "41");

  OpenFramedWindow(7, 6, 77, 18, 15, 3, 1);
  HideCursor();
  NotesPage("Here are a few points you should be aware of : <page 1 of 4>",
            {"1. D'Bridge DOES NOT generate nodelist info that is compatible",
             "   with REDOVO. You will need to use another utility to generate",
             "   the Version 6 NODELIST.DAT and NODELIST.IDX. These should be",
             "   placed in the D'Bridge nodelist directory. These ARE not ",
             "   critical for running REDOVO as an echomail Door, unless you",
             "   wish your users to have access to NetMail."});
  record("notes window, page 1", "1271");

  ClearWindow();
  NotesPage("Here are a few points you should be aware of : <page 2 of 4>",
            {"2. Security access to join <SYSOP> conferences has been set to 1000",
             "   You may change it by editing the REDOVO.CNF file.",
             "3. The maximum allowable file size for an extract mail packet has",
             "   been set to 750K. It may be increased to 9999K max.",
             "4. Security level needed to ENTER a message has been set to 1000,",
             "   - the default echomail sec. level you specified."});
  record("second page", "476");

  CloseTopWindow();
  record("notes closed", "835");

  std::printf("Bytes sent to an 80 x 25 xterm-256color (terminfo entry of this machine)\n\n");
  std::printf("%-24s %8s %14s %12s\n", "step", "bytes", "full repaint", "ncurses 6.4");
  std::size_t total = 0;
  std::size_t worst_key = 0;
  for (const Step& step : steps) {
    std::printf("%-24s %8zu %14zu %12s\n", step.name, step.bytes, step.full_repaint, step.ncurses);
    total += step.bytes;
    if (std::string(step.name) == "echoed key" && step.bytes > worst_key) worst_key = step.bytes;
  }
  std::printf("%-24s %8zu %14s %12s\n", "in all", total, "", "3916");
  std::printf("\ngoals: every step at most ncurses; in all at most 2965 (1.15 x 2578);\n"
              "1 byte per echoed key (largest here: %zu); prompt closed over blanks at most 15\n\n",
              worst_key);
}

void Drain(int master) {
  char buffer[4096];
  while (read(master, buffer, sizeof buffer) > 0) {
  }
}

void IdleTable(int seconds) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::printf("no pseudo-terminal: idle table skipped\n");
    return;
  }
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    std::unique_ptr<Platform> platform = OpenTerminalPlatform();
    if (!platform) _exit(1);
    while (!platform->KeystrokeWaiting() && platform->PendingStopSignal() == 0) platform->WaitForInput();
    platform->Finish({});
    _exit(0);
  }
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Drain(master);
  const ProcessUsage before = UsageOf(child);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const ProcessUsage after = UsageOf(child);
  [[maybe_unused]] const ssize_t written = write(master, "x", 1);
  int status = 0;
  for (int tries = 0; tries < 50 && waitpid(child, &status, WNOHANG) == 0; ++tries) {
    Drain(master);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(master);
  std::printf("A process waiting %d s at a key read (WaitForInput in a pseudo-terminal)\n\n", seconds);
  std::printf("%-34s %10s\n", "measure", "in the wait");
  const long voluntary = after.voluntary_switches - before.voluntary_switches;
  std::printf("%-34s %10ld\n", "wake-ups (context switches)",
              voluntary + after.involuntary_switches - before.involuntary_switches);
  std::printf("%-34s %10ld\n", "  of them voluntary", voluntary);
  std::printf("%-34s %10.3f\n", "CPU seconds (user + system)", after.cpu_seconds - before.cpu_seconds);
  std::printf("\ngoal: none at all (a 100 ms tick would show %d wake-ups)\n", seconds * 10);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  BytesTable();
  if (seconds > 0) IdleTable(seconds);
  return 0;
}
