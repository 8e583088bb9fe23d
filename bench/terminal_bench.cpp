// Terminal benchmark: the CPU time and wake-ups of a process waiting at a
// key read. Prints a table; it measures and never fails. The bytes of the
// real program's run, ncurses and the lower bound are set side by side by
// kalvor_bench_steps (bench/compare).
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

#include "platform/terminal_platform.h"
#include "proc_usage.h"

namespace {

// Stops at the first read that returns nothing or fails. The master must already be non-blocking,
// or the last read would hang once the buffer is empty.
void Drain(int master) {
  char buffer[4096];
  while (read(master, buffer, sizeof buffer) > 0) {
  }
}

// Forks a child that waits for a key on its own pseudo-terminal, then reports the difference
// between two usage samples taken seconds apart.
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
    // _exit keeps the child from flushing stdio buffers or running exit handlers copied from the
    // parent.
    if (!platform) _exit(1);
    while (!platform->KeystrokeWaiting() && platform->PendingStopSignal() == 0)
      platform->WaitForInput();
    platform->Finish({});
    _exit(0);
  }
  fcntl(master, F_SETFL, O_NONBLOCK);
  // Leaves startup work and its output out of the measured interval.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Drain(master);
  const ProcessUsage before = UsageOf(child);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const ProcessUsage after = UsageOf(child);
  // Sent after the second sample, so the wake-up it causes is not counted.
  [[maybe_unused]] const ssize_t written = write(master, "x", 1);
  int status = 0;
  for (int tries = 0; tries < 50 && waitpid(child, &status, WNOHANG) == 0; ++tries) {
    // Keeps reading so that closing output cannot fill the terminal's buffer and block the child's
    // exit; 50 turns of 20 ms allow about a second.
    Drain(master);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // If the loop already reaped the child, this returns -1, not 0, and the kill is skipped.
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(master);
  std::printf("A process waiting %d s at a key read (WaitForInput in a pseudo-terminal)\n\n",
              seconds);
  std::printf("%-34s %10s\n", "measure", "in the wait");
  const long voluntary = after.voluntary_switches - before.voluntary_switches;
  std::printf("%-34s %10ld\n", "wake-ups (context switches)",
              voluntary + after.involuntary_switches - before.involuntary_switches);
  std::printf("%-34s %10ld\n", "  of them voluntary", voluntary);
  std::printf("%-34s %10.3f\n", "CPU seconds (user + system)",
              after.cpu_seconds - before.cpu_seconds);
  std::printf("\ngoal: none at all (a 100 ms tick would show %d wake-ups)\n", seconds * 10);
}

}  // namespace

// Non-numeric text gives 0, which prints no table and still exits with 0.
int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (seconds > 0) IdleTable(seconds);
  return 0;
}
