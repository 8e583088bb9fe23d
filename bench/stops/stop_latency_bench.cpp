// Time to stop: the real kalvor in the e2e harness's pseudo-terminal, brought
// to each state of a run and stopped there by Ctrl-C, SIGTERM, SIGHUP or the
// terminal's end; the time from the action to the child's end as the parent
// reaps it. Prints a Markdown table; measures only, never fails on a figure.
// Run: kalvor_bench_stops [runs per cell]   (default 5)
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every stop is given this long; a child still running then is killed.
constexpr milliseconds kStopCap(10000);
// For getting to a state: the runs share a busy machine.
constexpr milliseconds kReachDeadline(30000);
// When to act after the first read of the huge file, or after the last key
// (in the closing pause).
constexpr milliseconds kActAfter(300);
// The commit: the new file's fsync is held this long by strace, and the stop
// is sent this far into it.
constexpr int kFsyncDelayMs = 400;
constexpr milliseconds kActIntoFsync(100);
constexpr long long kHugeFileBytes = 100LL << 30;

// Every state but the huge file's is reached in the two-area run
// (support/run_table.h).
constexpr std::span<const RunStep> kRun(kTwoAreaRun);

enum class State { HugeFile, Prompt, Pause, NotesPage, Stalled, Commit };
enum class Action { CtrlC, Sigterm, Sighup, TerminalEnd };

struct StateRow {
  State state;
  const char* name;
  int goal_ms;
};
// One row of the table each, in the order of a run.
const StateRow kStates[] = {
    {State::HugeFile, "reading a 100 GB DBRIDGE.CFG", 500},
    {State::Prompt, "at the default level prompt", 500},
    {State::Pause, "in the 2 s closing pause", 500},
    {State::NotesPage, "on notes page 2 of 4", 500},
    {State::Stalled, "at an area prompt, terminal stalled", 1000},
    {State::Commit, "during the commit, under strace", 500},
};

struct ActionColumn {
  Action action;
  const char* name;
};
const ActionColumn kActions[] = {
    {Action::CtrlC, "Ctrl-C"},
    {Action::Sigterm, "SIGTERM"},
    {Action::Sighup, "SIGHUP"},
    {Action::TerminalEnd, "terminal's end"},
};

// One stop of one run.
struct Sample {
  std::string problem;  // the run never got to the state, or could not act there
  bool ended = false;   // within the cap
  double ms = 0;
  std::string status;
  bool left_fsync_early = false;  // the commit's fsync was over before the action
};

// What a cell of the table is made of.
struct Cell {
  std::vector<Sample> samples;
};

volatile std::sig_atomic_t Interrupted = 0;

void OnInterrupt(int) { Interrupted = 1; }

// Without a handler the end of the child does not wake the harness's waits,
// which then see it only at their next 20 ms turn; with one, their poll
// returns at once and the reap follows the end by microseconds.
void OnChildEnd(int) {}

void InstallHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnChildEnd;
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCHLD, &action, nullptr);
  // The scratch directories (one of them holds the 100 GB file) are removed
  // by their destructors: an interrupt ends the benchmark between runs.
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

std::string FirstLine(const testing::AssertionResult& result) {
  std::string text = result.message();
  const std::size_t cut = text.find('\n');
  if (cut != std::string::npos) text.resize(cut);
  return text;
}

// True also while strace holds the call at its entry: the process is stopped
// there with the call's number in its registers.
bool InFsync(pid_t pid) { return SystemCallOf(pid) == SYS_fsync; }

// True once pid has read from path: the descriptor open on it has moved.
bool HasReadFrom(pid_t pid, const std::filesystem::path& path) {
  const std::filesystem::path process = "/proc/" + std::to_string(pid);
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(process / "fd", failed)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) != path) continue;
    std::ifstream info(process / "fdinfo" / entry.path().filename());
    std::string field;
    long long position = 0;
    while (info >> field)
      if (field == "pos:" && info >> position && position > 0) return true;
  }
  return false;
}

// Sleeps without reading the terminal: the child writes nothing at the
// points where this is used, or a few hundred bytes the terminal holds.
void Idle(milliseconds duration) { std::this_thread::sleep_for(duration); }

// The processes this one is the parent of.
std::vector<pid_t> OwnChildren() {
  const std::string self = std::to_string(getpid());
  std::ifstream list("/proc/" + self + "/task/" + self + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

// strace -D leaves its tracer an orphan. This process is the subreaper of
// what it starts, so the tracer comes back to it: each run waits for its
// tracer to end (it does once kalvor has) and reaps it, and kills one that
// stays, so no tracer outlives its run or lingers as a zombie.
void ReapStrays(milliseconds deadline) {
  auto give_up = Clock::now() + deadline;
  bool killed = false;
  for (;;) {
    int status = 0;
    const pid_t reaped = waitpid(-1, &status, WNOHANG);
    if (reaped > 0) continue;
    if (reaped < 0 && errno == EINTR) continue;
    if (reaped < 0) return;  // none left
    if (Clock::now() >= give_up) {
      if (killed) {
        std::fprintf(stderr, "bench: a child of the benchmark does not end\n");
        return;
      }
      for (pid_t child : OwnChildren()) kill(child, SIGKILL);
      killed = true;
      give_up = Clock::now() + deadline;
    }
    Idle(milliseconds(5));
  }
}

// True when the child has already ended (and is not reaped yet).
bool AlreadyEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Answers the first count steps of the run.
testing::AssertionResult Answer(PtyTerminal& terminal, std::size_t count) {
  return AnswerSteps(terminal, kRun.first(count), kReachDeadline);
}

// Brings the started run to state.
testing::AssertionResult Reach(State state, PtyTerminal& terminal,
                               const std::filesystem::path& configuration) {
  switch (state) {
    case State::HugeFile: {
      // With no REDOVO.CNF there is no question: the reading starts right
      // after the title is drawn. The first read is the mark rather than the
      // title on the screen, because a program that sends its picture only
      // when it next waits for the operator shows no title while it reads.
      const auto give_up = Clock::now() + kReachDeadline;
      while (!HasReadFrom(terminal.Pid(), configuration)) {
        if (AlreadyEnded(terminal.Pid()))
          return testing::AssertionFailure() << "the run ended before DBRIDGE.CFG was seen read";
        if (Clock::now() >= give_up)
          return testing::AssertionFailure() << "DBRIDGE.CFG was never read";
        Idle(milliseconds(1));
      }
      Idle(kActAfter);
      return testing::AssertionSuccess();
    }
    case State::Prompt:
      if (auto r = Answer(terminal, 2); !r) return r;
      return terminal.WaitForText(kRun[2].prompt, kReachDeadline);
    case State::Pause:
      if (auto r = Answer(terminal, kRun.size()); !r) return r;
      Idle(kActAfter);
      return testing::AssertionSuccess();
    case State::NotesPage:
      if (auto r = Answer(terminal, 6); !r) return r;
      return terminal.WaitForText(kRun[6].prompt, kReachDeadline);
    case State::Stalled: {
      if (auto r = Answer(terminal, 3); !r) return r;
      if (auto r = terminal.WaitForText(kRun[3].prompt, kReachDeadline); !r) return r;
      return StallOutput(terminal, kReachDeadline);
    }
    case State::Commit: {
      if (auto r = Answer(terminal, kRun.size()); !r) return r;
      // The closing pause (2 s) comes first; the fsync is seen within a
      // millisecond of its entry.
      const auto give_up = Clock::now() + kReachDeadline;
      while (!InFsync(terminal.Pid())) {
        if (AlreadyEnded(terminal.Pid()))
          return testing::AssertionFailure() << "the run ended before its fsync was seen";
        if (Clock::now() >= give_up)
          return testing::AssertionFailure() << "the new file's fsync was never seen";
        Idle(milliseconds(1));
      }
      Idle(kActIntoFsync);
      return testing::AssertionSuccess();
    }
  }
  return testing::AssertionFailure() << "unknown state";
}

std::string StatusOf(const ChildEnd& end) {
  if (end.exited) return std::to_string(end.exit_code);
  const char* name = sigabbrev_np(end.signal);
  return std::string("killed by SIG") + (name != nullptr ? name : std::to_string(end.signal));
}

Sample RunOnce(State state, Action action, const std::string& strace) {
  Sample sample;
  ScratchDirectory directory;
  if (directory.Path().empty()) {
    sample.problem = "no scratch directory";
    return sample;
  }
  if (state == State::HugeFile) {
    // Sparse: it takes no room on the disk, and reads as zero bytes.
    const std::string path = (directory.Path() / "DBRIDGE.CFG").string();
    std::ofstream(path, std::ios::binary).close();
    if (truncate(path.c_str(), kHugeFileBytes) != 0) {
      sample.problem = std::string("cannot make the sparse file: ") + std::strerror(errno);
      return sample;
    }
  } else {
    directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
    directory.WriteFile("REDOVO.CNF", kTwoAreaOldTarget);
  }

  std::vector<std::string> argv = {KALVOR_BINARY};
  if (state == State::Commit) {
    // -D keeps kalvor the terminal's own child and session leader, strace
    // a detached grandchild: the reap is kalvor's end, a signal goes to
    // kalvor, and the terminal's end reaches it as it does without strace.
    // Only the first fsync, the new file's, is held.
    argv = {strace,
            "-D",
            "-qq",
            "-o",
            "/dev/null",
            "-e",
            "trace=fsync",
            "-e",
            "inject=fsync:delay_enter=" + std::to_string(kFsyncDelayMs * 1000) + ":when=1",
            KALVOR_BINARY};
  }
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  if (auto r = terminal.Start(argv, options); !r) {
    sample.problem = FirstLine(r);
    return sample;
  }
  const std::filesystem::path configuration =
      std::filesystem::canonical(directory.Path()) / "DBRIDGE.CFG";
  if (auto r = Reach(state, terminal, configuration); !r) {
    sample.problem = FirstLine(r);
    return sample;
  }
  if (Interrupted) {
    sample.problem = "interrupted";
    return sample;
  }
  if (AlreadyEnded(terminal.Pid())) {
    sample.problem = "the run ended before the action";
    return sample;
  }

  // Looked at before the action: the fsync held by strace is still going.
  if (state == State::Commit) sample.left_fsync_early = !InFsync(terminal.Pid());
  const Clock::time_point acted_at = Clock::now();
  switch (action) {
    case Action::CtrlC:
      if (auto r = terminal.Type("\x03", kStopCap); !r) {
        sample.problem = FirstLine(r);
        return sample;
      }
      break;
    case Action::Sigterm: terminal.SendSignal(SIGTERM); break;
    case Action::Sighup: terminal.SendSignal(SIGHUP); break;
    case Action::TerminalEnd: terminal.Hangup(); break;
  }
  const milliseconds left =
      kStopCap - std::chrono::duration_cast<milliseconds>(Clock::now() - acted_at);
  if (!terminal.WaitForExit(std::max(left, milliseconds(0)))) {
    sample.ended = false;
    sample.status = "killed at the cap";
    return sample;
  }
  const ChildEnd& end = terminal.End();
  sample.ended = true;
  sample.ms = std::chrono::duration<double, std::milli>(end.reaped_at - acted_at).count();
  sample.status = StatusOf(end);
  return sample;
}

struct Summary {
  int measured = 0;
  int killed = 0;
  double median = 0;  // infinite when half the runs or more hit the cap
  double worst = 0;   // infinite when one did
  std::string statuses;
  std::string problem;
  int left_fsync_early = 0;
};

Summary Summarize(const Cell& cell) {
  Summary s;
  std::vector<double> times;
  std::vector<std::string> statuses;
  for (const Sample& sample : cell.samples) {
    if (!sample.problem.empty()) {
      if (s.problem.empty()) s.problem = sample.problem;
      continue;
    }
    ++s.measured;
    if (sample.left_fsync_early) ++s.left_fsync_early;
    if (!sample.ended) {
      ++s.killed;
      times.push_back(INFINITY);
      continue;
    }
    times.push_back(sample.ms);
    if (std::find(statuses.begin(), statuses.end(), sample.status) == statuses.end())
      statuses.push_back(sample.status);
  }
  for (const std::string& status : statuses)
    s.statuses += (s.statuses.empty() ? "" : ", ") + status;
  if (times.empty()) return s;
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  s.median = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  s.worst = times.back();
  return s;
}

std::string Milliseconds(double ms) {
  if (std::isinf(ms)) return "> 10 s (killed)";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", ms);
  return text;
}

// A harness message quotes the screen's text, whose frames hold '|': escaped,
// it stays inside its cell.
std::string InCell(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '|') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

void PrintTable(const std::vector<std::vector<Cell>>& cells, const std::string& strace_problem,
                int runs) {
  std::printf(
      "kalvor in an 80 x 25 xterm-256color pseudo-terminal, %d runs a cell, every stop given "
      "%lld s\n\n",
      runs, static_cast<long long>(kStopCap.count() / 1000));
  std::printf("| %-36s | %-15s | %-22s | %-15s | %-24s | %-4s | %-6s |\n", "state",
              "way of stopping", "median ms", "worst ms", "exit status", "goal", "met");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(38, '-').c_str(),
              std::string(17, '-').c_str(), std::string(24, '-').c_str(),
              std::string(17, '-').c_str(), std::string(26, '-').c_str(),
              std::string(6, '-').c_str(), std::string(8, '-').c_str());
  int goal_cells = 0, met_cells = 0;
  for (std::size_t row = 0; row < std::size(kStates); ++row) {
    const StateRow& state = kStates[row];
    for (std::size_t column = 0; column < std::size(kActions); ++column) {
      std::string median = "-", worst = "-", status = "-", met = "-";
      const Summary s = Summarize(cells[row][column]);
      if (state.state == State::Commit && !strace_problem.empty()) {
        median = "skipped: " + strace_problem;
      } else if (s.measured == 0) {
        median = "not measured: " + s.problem;
      } else {
        median = Milliseconds(s.median);
        worst = Milliseconds(s.worst);
        if (state.state == State::Commit && !std::isinf(s.median))
          median += " (delay " + std::to_string(kFsyncDelayMs) + ")";
        status = s.statuses;
        const auto add = [&status](const std::string& note) {
          status += (status.empty() ? "" : "; ") + note;
        };
        if (s.killed > 0)
          add(std::to_string(s.killed) + " of " + std::to_string(s.measured) + " killed");
        if (s.measured < runs)
          add(std::to_string(runs - s.measured) + " not measured: " + s.problem);
        if (s.left_fsync_early > 0)
          add("fsync over before the stop in " + std::to_string(s.left_fsync_early));
        const bool goal_met = s.worst <= state.goal_ms;
        met = goal_met ? "yes" : "no";
        ++goal_cells;
        met_cells += goal_met ? 1 : 0;
      }
      std::printf("| %-36s | %-15s | %22s | %15s | %-24s | %4d | %-6s |\n", state.name,
                  kActions[column].name, InCell(median).c_str(), worst.c_str(),
                  InCell(status).c_str(), state.goal_ms, met.c_str());
    }
  }
  std::printf(
      "\nGoal: every stop ends the program within 500 ms, within 1000 ms with a stalled "
      "terminal, judged on the worst run: met in %d of %d measured cells.\n",
      met_cells, goal_cells);
  if (strace_problem.empty()) {
    std::printf(
        "During the commit strace holds the new file's fsync %d ms at its entry and the stop "
        "comes %lld ms into it; stops that arrive during the commit are held until it is "
        "decided, so those figures include the rest of the delay, about %lld ms.\n",
        kFsyncDelayMs, static_cast<long long>(kActIntoFsync.count()),
        static_cast<long long>(kFsyncDelayMs - kActIntoFsync.count()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  InstallHandlers();
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::string strace_problem;
  const std::string strace = UsableStrace(strace_problem);

  std::vector<std::vector<Cell>> cells(std::size(kStates), std::vector<Cell>(std::size(kActions)));
  for (std::size_t row = 0; row < std::size(kStates) && !Interrupted; ++row) {
    const StateRow& state = kStates[row];
    if (state.state == State::Commit && !strace_problem.empty()) continue;
    for (std::size_t column = 0; column < std::size(kActions) && !Interrupted; ++column) {
      std::fprintf(stderr, "stopping %s by %s...\n", state.name, kActions[column].name);
      for (int run = 0; run < runs && !Interrupted; ++run) {
        cells[row][column].samples.push_back(RunOnce(state.state, kActions[column].action, strace));
        ReapStrays(milliseconds(2000));
      }
    }
  }
  if (Interrupted) {
    std::fprintf(stderr, "interrupted: no table\n");
    return 130;
  }
  PrintTable(cells, strace_problem, runs);
  return 0;
}
