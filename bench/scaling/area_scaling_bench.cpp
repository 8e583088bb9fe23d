// Area-count scaling: the real kalvor binary in a pseudo-terminal on
// generated configurations of some numbers of echo areas (10, 1,000 and
// 10,000 unless told), every area prompt answered by lines typed ahead, the
// sizes taking turns over rounds. Prints the medians of wall time, CPU time
// and peak memory per size; measures only, never fails.
// Run: kalvor_scaling_bench [--rounds N] [AREAS...].
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

struct Measure {
  int areas = 0;
  bool ok = false;
  std::string problem;
  double wall_seconds = 0;
  double area_phase_seconds = 0;  // first area prompt to the first notes page
  double cpu_seconds = 0;
  long peak_kilobytes = 0;
  size_t terminal_bytes = 0;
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

// One run; with strace, under `strace -f` with the calls tallied (its times
// and memory are then strace's as much as kalvor's).
Measure Run(int areas, const std::string& strace = "") {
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
  m.terminal_bytes = terminal.Transcript().size();

  const std::string target = directory.ReadFile("REDOVO.CNF");
  for (size_t at = target.find("<10>\r\n"); at != std::string::npos;
       at = target.find("<10>\r\n", at + 1))
    ++m.entries;
  if (!strace.empty()) m.calls = TallyCalls(directory.ReadFile("strace.log"));
  m.ok = terminal.End().exited && terminal.End().exit_code == 0 &&
         m.entries == static_cast<size_t>(areas);
  if (!m.ok)
    m.problem = "status " + std::to_string(terminal.End().exit_code) + ", " +
                std::to_string(m.entries) + " entries";
  return m;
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

  // The sizes take turns, round after round, so that a slow spell of the
  // machine falls on all of them alike.
  std::vector<std::vector<Measure>> runs(counts.size());
  std::vector<std::string> problems(counts.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t c = 0; c < counts.size(); ++c) {
      if (!problems[c].empty()) continue;
      std::fprintf(stderr, "round %d of %d: %d areas...\n", round + 1, rounds, counts[c]);
      Measure m = Run(counts[c]);
      if (!m.ok) {
        problems[c] = m.problem;
        continue;
      }
      runs[c].push_back(std::move(m));
    }
  }
  const auto peak = [](const Measure& m) { return m.peak_kilobytes; };
  const auto cpu = [](const Measure& m) { return m.cpu_seconds; };

  std::printf(
      "kalvor in an 80 x 25 xterm-256color pty; every area answered by typed-ahead Enter; "
      "%d rounds, medians (peak RSS with its range)\n",
      rounds);
  std::printf("%8s %9s %11s %9s %22s %10s %12s %10s %9s\n", "areas", "wall s", "areas s", "CPU s",
              "peak RSS KB", "RSS/first", "tty bytes", "CPU us/ar", "result");
  std::size_t base = counts.size();
  for (std::size_t c = 0; c < counts.size(); ++c) {
    if (!problems[c].empty() || runs[c].empty()) {
      std::printf("%8d  failed: %s\n", counts[c], problems[c].c_str());
      continue;
    }
    // CPU per area beyond the smallest run: flat when the cost grows linearly.
    std::string per_area = "-", over_first = "-";
    if (base < counts.size() && counts[c] > counts[base]) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f",
                    (SpreadOf(runs[c], cpu).median - SpreadOf(runs[base], cpu).median) * 1e6 /
                        (counts[c] - counts[base]));
      per_area = text;
      // Each round's peak over the same round's smallest run.
      std::snprintf(text, sizeof text, "%.2f", RatioSpreadOf(runs[c], runs[base], peak).median);
      over_first = text;
    }
    const std::string peak_text = FormatSpread(SpreadOf(runs[c], peak), "%.0f");
    std::printf("%8d %9.2f %11.3f %9.3f %22s %10s %12zu %10s %9s\n", counts[c],
                SpreadOf(runs[c], [](const Measure& m) { return m.wall_seconds; }).median,
                SpreadOf(runs[c], [](const Measure& m) { return m.area_phase_seconds; }).median,
                SpreadOf(runs[c], cpu).median, peak_text.c_str(), over_first.c_str(),
                runs[c].front().terminal_bytes, per_area.c_str(), "ok");
    if (base == counts.size()) base = c;
  }
  std::printf("wall s includes the program's fixed pauses (about 3.5 s per run)\n");

  // The smallest and the largest run again under strace: calls per area are
  // the difference over the areas between them.
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty() || counts.size() < 2) {
    std::printf("\nsystem calls: skipped (%s)\n", strace.empty() ? why.c_str() : "one run");
    return 0;
  }
  const int fewest = *std::min_element(counts.begin(), counts.end());
  const int most = *std::max_element(counts.begin(), counts.end());
  std::fprintf(stderr, "running %d and %d areas under strace...\n", fewest, most);
  const Measure small = Run(fewest, strace);
  const Measure large = Run(most, strace);
  if (!small.ok || !large.ok) {
    std::printf("\nsystem calls: failed: %s\n", (small.ok ? large : small).problem.c_str());
    return 0;
  }
  const double extra = most - fewest;
  auto per_area = [&](const std::string& name) {
    return (large.calls.Of(name) - small.calls.Of(name)) / extra;
  };
  std::printf("\nsystem calls under strace -f, per run and per area beyond the %d-area run\n",
              fewest);
  std::printf("%8s %9s %9s %9s %9s %12s %12s\n", "areas", "all", "poll", "read", "write",
              "dir scans", "file writes");
  for (const Measure* m : {&small, &large}) {
    std::printf("%8d %9d %9d %9d %9d %12d %12d\n", m->areas, m->calls.calls, m->calls.Of("poll"),
                m->calls.Of("read"), m->calls.Of("write"), m->calls.directory_scans,
                m->calls.file_writes);
  }
  std::printf("%8s %9.2f %9.2f %9.2f %9.2f %12s %12.2f\n", "per area",
              (large.calls.calls - small.calls.calls) / extra, per_area("poll"), per_area("read"),
              per_area("write"), "-", (large.calls.file_writes - small.calls.file_writes) / extra);
  return 0;
}
