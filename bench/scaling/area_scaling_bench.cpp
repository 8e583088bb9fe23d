// Area-count scaling: the real kalvor binary on generated configurations of
// some numbers of echo areas (10, 1,000 and 10,000 unless told), in both
// modes: in a pseudo-terminal with every area prompt answered by keys typed
// ahead, and as kalvor --batch with the answers as lines through a pipe, the
// sizes and modes taking turns over rounds. Prints the medians of wall
// time, CPU time and peak memory per size, the system calls per area of both
// modes, and the goals; measures only, never fails.
// Run: kalvor_scaling_bench [--rounds N] [AREAS...].
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "proc_usage.h"
#include "spread.h"
#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"
#include "support/system_call_log.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// The goals: a batch run costs at most this many system calls per area and
// no more CPU per area than the typed-ahead run; the peak memory of the
// largest run stays within kFlat of the smallest run's, and the CPU per area
// from the second largest size to the largest within kLinear of that from
// the second smallest to the second largest (sizes of at least 4 counts).
constexpr double kBatchCallsGoal = 1.0;
constexpr double kFlat = 1.05;
constexpr double kLinear = 1.25;

enum class Mode { TypedAhead, Batch };

struct Measure {
  int areas = 0;
  bool ok = false;
  std::string problem;
  double wall_seconds = 0;
  double area_phase_seconds = 0;  // first area prompt to the first notes page
  double cpu_seconds = 0;
  double system_seconds = 0;  // of cpu_seconds, in the kernel
  long peak_kilobytes = 0;
  size_t terminal_bytes = 0;  // the terminal's output, or the batch transcript
  size_t entries = 0;
  SystemCallTally calls;  // under strace only
};

std::string Configuration(int areas) {
  std::string text =
      "OPERATOR NAME Ellen Marsh\r\n"
      "SYSTEM NAME Harbour Lights BBS\r\n"
      "NET   250\r\n"
      "NODE  61\r\n"
      "NODELIST C:\\DB\\NODELIST\\\r\n"
      "DISK-BASED QUEUE   C:\\DB\\OUTBOUND\\\r\n"
      "NETWORK MAIL PATH  C:\\DB\\NETMAIL\\\r\n";
  for (int area = 1; area <= areas; ++area) {
    const std::string number = std::to_string(area);
    text += "ECHO AREA " + number + " AREA" + number + " C:\\DB\\ECHO\\A" + number + "\\\r\n";
  }
  return text;
}

double Seconds(const struct timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// The entries of the new REDOVO.CNF that carry the level the runs give.
size_t EntriesOf(const std::string& target) {
  size_t entries = 0;
  for (size_t at = target.find("<10>\r\n"); at != std::string::npos;
       at = target.find("<10>\r\n", at + 1))
    ++entries;
  return entries;
}

// VmHWM of /proc/<pid>/status in KiB; 0 where it cannot be read.
long PeakKilobytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// One kalvor --batch run with no terminal: the answers (Enter at the origin
// line's question, the level, an empty line per area) written to its
// standard input through a pipe as fast as it takes them, the transcript to
// a file. Without strace the child runs traced only for its exit, where it
// stops with all its memory still mapped so that its peak can be read
// (rusage's maximum would keep the harness's size, which it was forked
// from); with strace, under `strace -f` with the calls tallied.
Measure RunBatch(int areas, const std::string& strace = "") {
  Measure m;
  m.areas = areas;
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", Configuration(areas));
  const std::string log = (directory.Path() / "strace.log").string();
  const std::string transcript = (directory.Path() / "transcript").string();
  std::vector<std::string> argv = {KALVOR_BINARY, "--batch"};
  if (!strace.empty()) argv = {strace, "-f", "-qq", "-o", log, KALVOR_BINARY, "--batch"};
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const bool traced = strace.empty();

  int input[2];
  if (pipe2(input, O_CLOEXEC) != 0) {
    m.problem = "no pipe";
    return m;
  }
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(transcript.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0 || dup2(input[0], 0) < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0 ||
        chdir(directory.Path().c_str()) != 0 || setenv("LC_ALL", "C.UTF-8", 1) != 0)
      _exit(126);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    execv(args[0], args.data());
    _exit(127);
  }
  close(input[0]);
  int status = 0;
  if (pid < 0 || (traced && (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)))) {
    close(input[1]);
    if (pid > 0) waitpid(pid, &status, 0);
    m.problem = pid < 0 ? "no fork" : "the child could not be traced or started";
    return m;
  }
  if (traced) {
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  }
  // A child that stops early closes the pipe: the write fails instead of
  // killing the benchmark.
  signal(SIGPIPE, SIG_IGN);
  const std::string answers = "\n10\n" + std::string(static_cast<size_t>(areas), '\n');
  for (size_t at = 0; at < answers.size();) {
    const ssize_t n = write(input[1], answers.data() + at, answers.size() - at);
    if (n <= 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  close(input[1]);
  struct rusage usage {};
  for (;;) {
    if (wait4(pid, &status, 0, &usage) != pid) {
      m.problem = "lost the child";
      return m;
    }
    if (!WIFSTOPPED(status)) break;
    int forwarded = WSTOPSIG(status);
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      m.peak_kilobytes = PeakKilobytes(pid);
      forwarded = 0;
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(forwarded)));
  }
  m.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  m.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  m.system_seconds = Seconds(usage.ru_stime);
  m.terminal_bytes = directory.ReadFile("transcript").size();
  m.entries = EntriesOf(directory.ReadFile("REDOVO.CNF"));
  if (!strace.empty()) m.calls = TallyCalls(directory.ReadFile("strace.log"));
  const int exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.ok = exit_code == 0 && m.entries == static_cast<size_t>(areas);
  if (!m.ok)
    m.problem =
        "status " + std::to_string(exit_code) + ", " + std::to_string(m.entries) + " entries";
  return m;
}

// One run in a pseudo-terminal; with strace, under `strace -f` with the
// calls tallied (its times and memory are then strace's as much as kalvor's).
Measure RunTyped(int areas, const std::string& strace = "") {
  Measure m;
  m.areas = areas;
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", Configuration(areas));
  PtyOptions options;
  options.working_directory = directory.Path();
  PtyTerminal terminal;
  const seconds prompt(60);
  // Scaled to the area count, so a slow machine still gets its figure.
  const seconds area_phase(120 + areas / 10);

  auto fail = [&](const testing::AssertionResult& result) {
    m.problem = result.message();
    const size_t cut = m.problem.find('\n');
    if (cut != std::string::npos) m.problem.resize(cut);
    return m;
  };
  const Clock::time_point start = Clock::now();
  const std::string log = (directory.Path() / "strace.log").string();
  std::vector<std::string> argv = {KALVOR_BINARY};
  if (!strace.empty()) argv = {strace, "-f", "-qq", "-o", log, KALVOR_BINARY};
  if (auto r = terminal.Start(argv, options); !r) return fail(r);
  if (auto r = terminal.WaitForText("Is this ok ? ", prompt); !r) return fail(r);
  if (auto r = terminal.Type("\r"); !r) return fail(r);
  if (auto r = terminal.WaitForText("Enter a DEFAULT echomail security level : ", prompt); !r)
    return fail(r);
  if (auto r = terminal.Type("10\r"); !r) return fail(r);
  if (auto r = terminal.WaitForText("Echo Area | AREA1 |", prompt); !r) return fail(r);
  const Clock::time_point areas_start = Clock::now();
  // Every answer typed at once: the keyboard is emptied only before the
  // first area prompt, so these answer the prompts in turn.
  if (auto r = terminal.Type(std::string(static_cast<size_t>(areas), '\r'), area_phase); !r)
    return fail(r);
  if (auto r = terminal.WaitForText(kNotesPrompts[0].text, area_phase); !r) return fail(r);
  m.area_phase_seconds = std::chrono::duration<double>(Clock::now() - areas_start).count();
  for (const NotesPrompt& page : kNotesPrompts) {
    if (auto r = terminal.WaitForText(page.text, prompt); !r) return fail(r);
    if (auto r = terminal.Type(" "); !r) return fail(r);
  }
  // The peak is read in the closing pause, every area done: VmHWM is the
  // program's own. The rusage maximum is not: it keeps the resident size of
  // the harness it was forked from, which grows with the larger runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  m.peak_kilobytes = UsageOf(terminal.Pid()).peak_kilobytes;
  if (auto r = terminal.WaitForExit(prompt); !r) return fail(r);
  m.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const struct rusage& usage = terminal.End().usage;
  m.cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  m.system_seconds = Seconds(usage.ru_stime);
  m.terminal_bytes = terminal.Transcript().size();

  m.entries = EntriesOf(directory.ReadFile("REDOVO.CNF"));
  if (!strace.empty()) m.calls = TallyCalls(directory.ReadFile("strace.log"));
  m.ok = terminal.End().exited && terminal.End().exit_code == 0 &&
         m.entries == static_cast<size_t>(areas);
  if (!m.ok)
    m.problem = "status " + std::to_string(terminal.End().exit_code) + ", " +
                std::to_string(m.entries) + " entries";
  return m;
}

Measure Run(Mode mode, int areas, const std::string& strace = "") {
  return mode == Mode::Batch ? RunBatch(areas, strace) : RunTyped(areas, strace);
}

const char* NameOf(Mode mode) { return mode == Mode::Batch ? "batch" : "typed ahead"; }

// CPU per area from the run of counts[from] to that of counts[to], in us;
// the kernel's part alone with system.
double CpuPerArea(const std::vector<int>& counts, const std::vector<std::vector<Measure>>& runs,
                  std::size_t from, std::size_t to, bool system = false) {
  const auto cpu = [&](const Measure& m) { return system ? m.system_seconds : m.cpu_seconds; };
  return (SpreadOf(runs[to], cpu).median - SpreadOf(runs[from], cpu).median) * 1e6 /
         (counts[to] - counts[from]);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  int rounds = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      counts.push_back(std::atoi(argv[i]));
    }
  }
  if (counts.empty()) counts = {10, 1000, 10000};
  std::sort(counts.begin(), counts.end());
  const Mode modes[] = {Mode::TypedAhead, Mode::Batch};

  // The sizes and the modes take turns, round after round, so that a slow
  // spell of the machine falls on all of them alike.
  std::vector<std::vector<Measure>> runs[2];
  std::vector<std::string> problems[2];
  for (const Mode mode : modes) {
    runs[static_cast<int>(mode)].resize(counts.size());
    problems[static_cast<int>(mode)].resize(counts.size());
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < counts.size(); ++c) {
      for (const Mode mode : modes) {
        const int at = static_cast<int>(mode);
        if (!problems[at][c].empty()) continue;
        std::fprintf(stderr, "round %d of %d: %d areas, %s...\n", round + 1, rounds, counts[c],
                     NameOf(mode));
        Measure m = Run(mode, counts[c]);
        if (!m.ok) {
          problems[at][c] = m.problem;
          continue;
        }
        runs[at][c].push_back(std::move(m));
      }
    }
  }
  const auto peak = [](const Measure& m) { return m.peak_kilobytes; };
  const auto cpu = [](const Measure& m) { return m.cpu_seconds; };
  bool all_ran = true;

  for (const Mode mode : modes) {
    const int at = static_cast<int>(mode);
    if (mode == Mode::TypedAhead) {
      std::printf(
          "kalvor in an 80 x 25 xterm-256color pty; every area answered by typed-ahead Enter; "
          "%d rounds, medians (peak RSS with its range)\n",
          rounds);
    } else {
      std::printf(
          "\nkalvor --batch, the answers through a pipe, the transcript to a file; "
          "%d rounds, medians (peak RSS with its range)\n",
          rounds);
    }
    std::printf("%8s %9s %11s %9s %22s %10s %12s %10s %9s\n", "areas", "wall s", "areas s", "CPU s",
                "peak RSS KB", "RSS/first", mode == Mode::Batch ? "out bytes" : "tty bytes",
                "CPU us/ar", "result");
    for (std::size_t c = 0; c < counts.size(); ++c) {
      if (!problems[at][c].empty() || runs[at][c].empty()) {
        std::printf("%8d  failed: %s\n", counts[c], problems[at][c].c_str());
        all_ran = false;
        continue;
      }
      // CPU per area beyond the smallest run: flat when the cost grows linearly.
      std::string per_area = "-", over_first = "-";
      if (c > 0 && all_ran) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", CpuPerArea(counts, runs[at], 0, c));
        per_area = text;
        // Each round's peak over the same round's smallest run.
        std::snprintf(text, sizeof text, "%.2f",
                      RatioSpreadOf(runs[at][c], runs[at][0], peak).median);
        over_first = text;
      }
      const std::string peak_text = FormatSpread(SpreadOf(runs[at][c], peak), "%.0f");
      // A batch run has no screen to see the area phase's end on.
      char phase[32] = "-";
      if (mode == Mode::TypedAhead) {
        std::snprintf(phase, sizeof phase, "%.3f", SpreadOf(runs[at][c], [](const Measure& m) {
                                                     return m.area_phase_seconds;
                                                   }).median);
      }
      std::printf("%8d %9.2f %11s %9.3f %22s %10s %12zu %10s %9s\n", counts[c],
                  SpreadOf(runs[at][c], [](const Measure& m) { return m.wall_seconds; }).median,
                  phase, SpreadOf(runs[at][c], cpu).median, peak_text.c_str(), over_first.c_str(),
                  runs[at][c].front().terminal_bytes, per_area.c_str(), "ok");
    }
  }
  std::printf(
      "wall s includes the typed-ahead run's fixed pauses (about 3.5 s per run); "
      "a batch run's pauses take no time\n");

  // The smallest and the largest run of each mode again under strace: calls
  // per area are the difference over the areas between them.
  std::string why;
  const std::string strace = UsableStrace(why);
  double calls_per_area[2] = {-1, -1};
  const int fewest = counts.front();
  const int most = counts.back();
  if (strace.empty() || counts.size() < 2) {
    std::printf("\nsystem calls: skipped (%s)\n", strace.empty() ? why.c_str() : "one run");
  } else {
    std::printf("\nsystem calls under strace -f, per run and per area beyond the %d-area run\n",
                fewest);
    std::printf("%12s %8s %9s %9s %9s %9s %12s %12s\n", "mode", "areas", "all", "poll", "read",
                "write", "dir scans", "file writes");
    for (const Mode mode : modes) {
      std::fprintf(stderr, "running %d and %d areas under strace, %s...\n", fewest, most,
                   NameOf(mode));
      const Measure small = Run(mode, fewest, strace);
      const Measure large = Run(mode, most, strace);
      if (!small.ok || !large.ok) {
        std::printf("%12s failed: %s\n", NameOf(mode), (small.ok ? large : small).problem.c_str());
        continue;
      }
      const double extra = most - fewest;
      auto per_area = [&](const std::string& name) {
        return (large.calls.Of(name) - small.calls.Of(name)) / extra;
      };
      for (const Measure* m : {&small, &large}) {
        std::printf("%12s %8d %9d %9d %9d %9d %12d %12d\n", NameOf(mode), m->areas, m->calls.calls,
                    m->calls.Of("poll"), m->calls.Of("read"), m->calls.Of("write"),
                    m->calls.directory_scans, m->calls.file_writes);
      }
      calls_per_area[static_cast<int>(mode)] = (large.calls.calls - small.calls.calls) / extra;
      std::printf("%12s %8s %9.2f %9.2f %9.2f %9.2f %12s %12.2f\n", NameOf(mode), "per area",
                  calls_per_area[static_cast<int>(mode)], per_area("poll"), per_area("read"),
                  per_area("write"), "-",
                  (large.calls.file_writes - small.calls.file_writes) / extra);
    }
  }

  // The goals, each with its figure; judged only when every size ran.
  std::printf("\n| goal | typed ahead | batch | goal | met |\n");
  std::printf("|------|-------------|-------|------|-----|\n");
  const auto met = [](bool yes) { return yes ? "yes" : "no"; };
  if (calls_per_area[0] >= 0 && calls_per_area[1] >= 0) {
    std::printf(
        "| system calls per area, %d to %d areas | %.2f | %.2f | batch at most %.0f | %s |\n",
        fewest, most, calls_per_area[0], calls_per_area[1], kBatchCallsGoal,
        met(calls_per_area[1] <= kBatchCallsGoal));
  } else {
    std::printf("| system calls per area | - | - | batch at most %.0f | not measured |\n",
                kBatchCallsGoal);
  }
  if (!all_ran) {
    std::printf("| CPU and memory | a run failed | | | no |\n");
    return 0;
  }
  const std::size_t last = counts.size() - 1;
  const double cpu_typed = CpuPerArea(counts, runs[0], 0, last);
  const double cpu_batch = CpuPerArea(counts, runs[1], 0, last);
  std::printf(
      "| CPU us per area, %d to %d areas (the kernel's part) | %.2f (%.2f) | %.2f (%.2f) | batch "
      "at "
      "most typed ahead | %s |\n",
      fewest, most, cpu_typed, CpuPerArea(counts, runs[0], 0, last, true), cpu_batch,
      CpuPerArea(counts, runs[1], 0, last, true), met(cpu_batch <= cpu_typed));
  double flat[2], linear[2] = {0, 0};
  for (int at = 0; at < 2; ++at) {
    flat[at] = RatioSpreadOf(runs[at][last], runs[at][0], peak).median;
    if (counts.size() >= 4) {
      linear[at] =
          CpuPerArea(counts, runs[at], last - 1, last) / CpuPerArea(counts, runs[at], 1, last - 1);
    }
  }
  std::printf(
      "| peak RSS at %d areas over %d | %.2f (%ld KiB) | %.2f (%ld KiB) | at most %.2f | %s |\n",
      most, fewest, flat[0], static_cast<long>(SpreadOf(runs[0][last], peak).median), flat[1],
      static_cast<long>(SpreadOf(runs[1][last], peak).median), kFlat,
      met(flat[0] <= kFlat && flat[1] <= kFlat));
  if (counts.size() >= 4) {
    std::printf(
        "| CPU per area from %d to %d areas over that from %d to %d | %.2f | %.2f | at most %.2f | "
        "%s |\n",
        counts[last - 1], most, counts[1], counts[last - 1], linear[0], linear[1], kLinear,
        met(linear[0] <= kLinear && linear[1] <= kLinear));
  }
  return 0;
}
