// Step bytes: the whole program run in-process on examples/DBRIDGE.CFG with
// an operator's keys, the renderer's bytes for every update set beside the
// lower bound of that update and each update's share of the whole run's
// bound (no renderer of its model can send fewer), a full repaint, and
// ncurses drawing the same frames. Prints one table; measures only, never
// fails on a figure. Run: kalvor_bench_steps [--frames | --brief | --cpu
// [PASSES]] [TERM] (--frames: a row per update instead of the table of
// steps; --brief: one markdown row of totals, ncurses's on TERM beside;
// --cpu: the renderer's and ncurses's CPU time per update over the same
// frames instead of bytes, PASSES to a round (default 20); TERM: another
// terminfo entry than xterm-256color, ncurses only in --brief).
#include <sched.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame_file.h"
#include "lower_bound.h"
#include "platform/terminal_caps.h"
#include "recording_platform.h"
#include "spread.h"
#include "standard_run.h"
#include "support/scratch_directory.h"

namespace {

struct Row {
  std::string step;
  int updates = 0;
  std::size_t changed = 0;
  std::size_t kalvor = 0;
  std::size_t ncurses = 0;
  bool ncurses_known = true;
  std::size_t bound = 0;
  std::size_t run_bound = 0;  // its share of the whole run's bound
  std::size_t repaint = 0;
  double worst_ratio = 0;  // over the updates of more than 20 changed cells
  bool ratio_counted = false;
  std::size_t most_per_key = 0;
};

// Runs the ncurses reference on the frames; empty when it could not run.
// differing counts the frames libvterm did not read back as recorded.
std::vector<std::size_t> NcursesBytes(const FrameFile& file, const std::filesystem::path& directory,
                                      const std::string& term, std::size_t& start_bytes,
                                      int& differing) {
  std::vector<std::size_t> counts;
#ifndef NCURSES_FRAMES_BINARY
  (void)file;
  (void)directory;
  (void)term;
  (void)start_bytes;
  (void)differing;
  return counts;
#else
  const std::string path = (directory / "frames.bin").string();
  if (!WriteFrameFile(path, file)) return counts;
  FILE* pipe = popen(
      (std::string("'") + NCURSES_FRAMES_BINARY + "' --term '" + term + "' '" + path + "'").c_str(),
      "r");
  if (pipe == nullptr) return counts;
  char line[64];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (std::strncmp(line, "start ", 6) == 0) {
      start_bytes = std::strtoul(line + 6, nullptr, 10);
    } else if (std::strncmp(line, "differing ", 10) == 0) {
      differing = std::atoi(line + 10);
    } else {
      counts.push_back(std::strtoul(line, nullptr, 10));
    }
  }
  if (pclose(pipe) != 0 || counts.size() != file.frames.size()) counts.clear();
  return counts;
#endif
}

// One frame timed: the median thread CPU time of its update over the
// passes, and the bytes that update sent.
struct TimedFrame {
  std::int64_t cpu_ns = 0;
  std::size_t bytes = 0;
};

std::int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t Median(std::vector<std::int64_t> times) {
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

// The renderer on the recorded frames, passes times over: each pass starts
// from caps as they were loaded (what the renderer keeps of a terminal
// between updates is built again, as in a run of the program), and each
// update from the picture the terminal showed before it. Only RenderUpdate
// is timed.
std::vector<TimedFrame> KalvorCpu(const std::vector<RecordedFrame>& frames,
                                  const TerminalCaps& loaded, int passes) {
  std::vector<std::vector<std::int64_t>> times(frames.size());
  std::vector<TimedFrame> timed(frames.size());
  for (int pass = 0; pass < passes; ++pass) {
    const TerminalCaps caps = loaded;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const RecordedFrame& frame = frames[i];
      ShownScreen shown = frame.before;
      const WantedScreen wanted = WantedOf(frame);
      const std::int64_t start = ThreadCpuNs();
      const std::string bytes = RenderUpdate(shown, wanted, caps);
      times[i].push_back(ThreadCpuNs() - start);
      timed[i].bytes = bytes == frame.bytes ? bytes.size() : 0;
    }
  }
  for (std::size_t i = 0; i < frames.size(); ++i) timed[i].cpu_ns = Median(times[i]);
  return timed;
}

// The ncurses reference's timing of the same frames; empty when it could
// not run.
std::vector<TimedFrame> NcursesCpu(const FrameFile& file, const std::filesystem::path& directory,
                                   int passes) {
  std::vector<TimedFrame> timed;
#ifndef NCURSES_FRAMES_BINARY
  (void)file;
  (void)directory;
  (void)passes;
  return timed;
#else
  const std::string path = (directory / "frames.bin").string();
  if (!WriteFrameFile(path, file)) return timed;
  const std::string command = std::string("'") + NCURSES_FRAMES_BINARY + "' --cpu " +
                              std::to_string(passes) + " '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return timed;
  long long cpu_ns = 0;
  std::size_t bytes = 0;
  while (std::fscanf(pipe, "%lld %zu", &cpu_ns, &bytes) == 2) timed.push_back({cpu_ns, bytes});
  if (pclose(pipe) != 0 || timed.size() != file.frames.size()) timed.clear();
  return timed;
#endif
}

// How the two sides are timed: rounds taking turns, passes in a round.
constexpr int kCpuRounds = 10;
constexpr int kCpuPasses = 20;

std::int64_t TotalNs(const std::vector<TimedFrame>& frames) {
  std::int64_t total = 0;
  for (const TimedFrame& frame : frames) total += frame.cpu_ns;
  return total;
}

// Keeps the faster of two timings of the same frames (an empty one is a
// round that could not run).
void KeepFaster(std::vector<TimedFrame>& best, std::vector<TimedFrame> round) {
  if (round.empty()) return;
  if (best.empty() || TotalNs(round) < TotalNs(best)) best = std::move(round);
}

std::string Micros(std::int64_t ns, std::size_t updates) {
  char text[24];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ns) / 1000.0 / updates);
  return text;
}

// The CPU table: per step the mean over its updates of each update's
// median time, KALVOR beside ncurses.
void PrintCpuTable(const std::vector<RecordedFrame>& frames, const std::vector<TimedFrame>& kalvor,
                   const std::vector<TimedFrame>& ncurses,
                   const std::vector<std::size_t>& pty_bytes, int passes) {
  struct CpuRow {
    std::string step;
    std::size_t updates = 0;
    std::int64_t kalvor_ns = 0;
    std::int64_t ncurses_ns = 0;
  };
  std::vector<CpuRow> rows;
  CpuRow all{"in all"};
  std::size_t kalvor_same = 0, ncurses_same = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    CpuRow* row = nullptr;
    for (CpuRow& existing : rows) {
      if (existing.step == frames[i].step) row = &existing;
    }
    if (row == nullptr) {
      rows.push_back(CpuRow{frames[i].step});
      row = &rows.back();
    }
    for (CpuRow* sum : {row, &all}) {
      ++sum->updates;
      sum->kalvor_ns += kalvor[i].cpu_ns;
      if (!ncurses.empty()) sum->ncurses_ns += ncurses[i].cpu_ns;
    }
    if (kalvor[i].bytes == frames[i].bytes.size()) ++kalvor_same;
    if (!ncurses.empty() && i < pty_bytes.size() && ncurses[i].bytes == pty_bytes[i]) {
      ++ncurses_same;
    }
  }
  rows.push_back(all);
  std::printf("Render CPU time per update, in microseconds, for the %zu updates of the run above\n",
              frames.size());
  std::printf(
      "(each side's fastest of %d rounds, the sides taking turns;\n"
      "in a round, each update's median over %d passes)\n\n",
      kCpuRounds, passes);
  std::printf("| %-30s | %7s | %7s | %7s | %9s |\n", "step", "updates", "KALVOR", "ncurses",
              "K / n");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(32, '-').c_str(), std::string(9, '-').c_str(),
              std::string(9, '-').c_str(), std::string(9, '-').c_str(),
              std::string(11, '-').c_str());
  for (const CpuRow& row : rows) {
    char ratio[16] = "-";
    if (!ncurses.empty() && row.ncurses_ns > 0) {
      std::snprintf(ratio, sizeof ratio, "%.2f",
                    static_cast<double>(row.kalvor_ns) / static_cast<double>(row.ncurses_ns));
    }
    std::printf("| %-30s | %7zu | %7s | %7s | %9s |\n", row.step.c_str(), row.updates,
                Micros(row.kalvor_ns, row.updates).c_str(),
                ncurses.empty() ? "-" : Micros(row.ncurses_ns, row.updates).c_str(), ratio);
  }
  std::printf("\n- the whole run: KALVOR %.0f us, ncurses %s us\n", all.kalvor_ns / 1000.0,
              ncurses.empty() ? "-" : std::to_string(all.ncurses_ns / 1000).c_str());
  std::printf("- KALVOR's timed updates sent the bytes recorded in the run: %zu of %zu\n",
              kalvor_same, frames.size());
  if (ncurses.empty()) {
    std::printf("- the ncurses reference could not run: its column is empty\n");
  } else {
    std::printf(
        "- ncurses's timed updates sent as many bytes as on the pseudo-terminal: %zu of %zu\n",
        ncurses_same, frames.size());
    // Each step on its own, as the table gives it (the last row is the whole run).
    const CpuRow* largest = nullptr;
    auto ratio_of = [](const CpuRow& row) {
      return static_cast<double>(row.kalvor_ns) / static_cast<double>(row.ncurses_ns);
    };
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
      if (rows[i].ncurses_ns > 0 &&
          (largest == nullptr || ratio_of(rows[i]) > ratio_of(*largest))) {
        largest = &rows[i];
      }
    }
    if (largest != nullptr) {
      std::printf("- goal render CPU of every step at most ncurses's: %s (largest %.2f, %s)\n",
                  ratio_of(*largest) <= 1.0 ? "met" : "missed", ratio_of(*largest),
                  largest->step.c_str());
    }
  }
}

std::string Ratio(std::size_t bytes, std::size_t bound) {
  if (bound == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / static_cast<double>(bound));
  return text;
}

std::string Ratio3(std::size_t bytes, std::size_t bound) {
  if (bound == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(bytes) / static_cast<double>(bound));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool per_update = false;
  bool brief = false;
  int cpu_passes = 0;
  std::string term = "xterm-256color";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0) {
      per_update = true;
    } else if (std::strcmp(argv[i], "--brief") == 0) {
      brief = true;
    } else if (std::strcmp(argv[i], "--cpu") == 0) {
      cpu_passes = kCpuPasses;
      if (i + 1 < argc && std::atoi(argv[i + 1]) > 0) cpu_passes = std::atoi(argv[++i]);
    } else {
      term = argv[i];
    }
  }
  TerminalCaps caps;
  if (LoadTerminalCaps(term.c_str(), nullptr, caps) != CapsLoad::Loaded) {
    if (brief) {
      std::printf("| %-22s | no terminfo entry |\n", term.c_str());
    } else {
      std::printf("no terminfo entry for %s: step table skipped\n", term.c_str());
    }
    return 0;
  }
  // Before the run: the renderer may keep what it learns of the terminal.
  const TerminalCaps loaded = caps;
  const bool compare_ncurses = term == "xterm-256color" || brief;
  const std::string configuration = ReadFileBytes(KALVOR_EXAMPLE_CFG);
  const ScratchDirectory directory(ScratchUse::Entered);
  if (directory.Path().empty()) return 0;
  directory.WriteFile("DBRIDGE.CFG", configuration);

  RecordingPlatform platform(caps);
  const int status = RunStandard(platform, configuration);
  const std::size_t kalvor_start = RenderStart(caps).size();
  if (status != 0) {
    std::printf("the run ended with status %d: step table skipped\n", status);
    return 0;
  }

  FrameFile file;
  for (const RecordedFrame& frame : platform.frames) {
    file.frames.push_back({frame.cells, frame.cursor, frame.cursor_visible, frame.place_cursor});
  }
  std::size_t ncurses_start = 0;
  int ncurses_differing = -1;
  const std::vector<std::size_t> ncurses =
      compare_ncurses ? NcursesBytes(file, directory.Path(), term, ncurses_start, ncurses_differing)
                      : std::vector<std::size_t>();
  if (cpu_passes > 0) {
    // This machine's speed swings by up to twice over seconds (other work
    // on the host): the sides take turns, and each one's fastest round is
    // the one least disturbed. Both run on one processor (the ncurses
    // reference is a child and inherits it), so that neither is timed on a
    // slower one than the other.
    cpu_set_t one;
    CPU_ZERO(&one);
    const int processor = sched_getcpu();
    if (processor >= 0) {
      CPU_SET(processor, &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    std::vector<TimedFrame> kalvor_cpu, ncurses_cpu;
    // Each round's whole-run ratio, KALVOR's round over the ncurses round
    // just before it: the pair ran closest together.
    std::vector<double> round_ratios;
    for (int round = 0; round < kCpuRounds; ++round) {
      std::vector<TimedFrame> ncurses_round;
      if (compare_ncurses) ncurses_round = NcursesCpu(file, directory.Path(), cpu_passes);
      std::vector<TimedFrame> kalvor_round = KalvorCpu(platform.frames, loaded, cpu_passes);
      if (!ncurses_round.empty() && TotalNs(ncurses_round) > 0) {
        round_ratios.push_back(static_cast<double>(TotalNs(kalvor_round)) /
                               static_cast<double>(TotalNs(ncurses_round)));
      }
      KeepFaster(ncurses_cpu, std::move(ncurses_round));
      KeepFaster(kalvor_cpu, std::move(kalvor_round));
    }
    PrintCpuTable(platform.frames, kalvor_cpu, ncurses_cpu, ncurses, cpu_passes);
    if (!round_ratios.empty()) {
      const Spread ratio = SpreadOf(round_ratios);
      std::printf("- KALVOR / ncurses for the whole run, round by round: median %.2f (%.2f-%.2f)\n",
                  ratio.median, ratio.least, ratio.most);
      std::printf("- goal render CPU at most ncurses's: %s (%.2f)\n",
                  ratio.median <= 1.0 ? "met" : "missed", ratio.median);
    }
    return 0;
  }

  // The whole run's bound: the terminal as it was before the first update,
  // then each picture wanted; the screen is unknown again where the program
  // forgot it.
  std::vector<RunUpdate> run;
  for (std::size_t i = 0; i < platform.frames.size(); ++i) {
    const RecordedFrame& frame = platform.frames[i];
    run.push_back({frame.cells.data(), frame.cursor, frame.cursor_visible, frame.place_cursor,
                   i > 0 && !frame.before.cells_known});
  }
  const RunBound run_bound =
      platform.frames.empty() ? RunBound{} : WholeRunBound(platform.frames[0].before, run, caps);

  std::vector<Row> rows;
  std::size_t kalvor_total = 0, ncurses_total = 0, bound_total = 0, repaint_total = 0;
  bool goal_met = true;
  if (per_update) {
    std::printf("%-4s %-30s %7s %7s %7s %7s %7s %7s %6s\n", "#", "update", "cells", "KALVOR",
                "ncurses", "bound", "run", "repaint", "K/run");
  }
  for (std::size_t i = 0; i < platform.frames.size(); ++i) {
    const RecordedFrame& frame = platform.frames[i];
    const UpdateBound bound = LowerBound(frame.before, frame.cells.data(), frame.cursor,
                                         frame.cursor_visible, frame.place_cursor, caps);
    const std::size_t bytes = frame.bytes.size();
    Row* row = nullptr;
    for (Row& existing : rows) {
      if (existing.step == frame.step) row = &existing;
    }
    if (row == nullptr) {
      rows.push_back(Row{frame.step});
      row = &rows.back();
    }
    ++row->updates;
    row->changed += bound.changed_cells;
    row->kalvor += bytes;
    row->bound += bound.Total();
    row->run_bound += run_bound.updates[i];
    row->repaint += frame.full_repaint;
    if (ncurses.empty()) {
      row->ncurses_known = false;
    } else {
      row->ncurses += ncurses[i];
      ncurses_total += ncurses[i];
    }
    if (frame.step == "echoed key" && bytes > row->most_per_key) row->most_per_key = bytes;
    if (bound.changed_cells > 20 && bound.Total() > 0) {
      const double ratio = static_cast<double>(bytes) / static_cast<double>(bound.Total());
      if (ratio > row->worst_ratio) row->worst_ratio = ratio;
      row->ratio_counted = true;
      if (ratio > 1.05) goal_met = false;
    }
    kalvor_total += bytes;
    bound_total += bound.Total();
    repaint_total += frame.full_repaint;
    if (per_update) {
      std::printf("%-4zu %-30s %7zu %7zu %7s %7zu %7zu %7zu %6s\n", i + 1, frame.step.c_str(),
                  bound.changed_cells, bytes,
                  ncurses.empty() ? "-" : std::to_string(ncurses[i]).c_str(), bound.Total(),
                  run_bound.updates[i], frame.full_repaint,
                  Ratio(bytes, run_bound.updates[i]).c_str());
    }
  }
  if (per_update) return 0;
  double worst = 0;
  std::size_t most_per_key = 0;
  for (const Row& row : rows) {
    if (row.ratio_counted && row.worst_ratio > worst) worst = row.worst_ratio;
    if (row.most_per_key > most_per_key) most_per_key = row.most_per_key;
  }
  if (brief) {
    std::printf("| %-22s | %7zu | %7s | %7zu | %7zu | %8zu | %9s | %9s | %12.2f | %12zu |\n",
                term.c_str(), kalvor_total,
                ncurses.empty() ? "-" : std::to_string(ncurses_total).c_str(), bound_total,
                run_bound.total, repaint_total, Ratio(kalvor_total, bound_total).c_str(),
                Ratio3(kalvor_total, run_bound.total).c_str(), worst, most_per_key);
    return 0;
  }

  std::printf("Bytes sent to an 80 x 25 %s for a standard run of examples/DBRIDGE.CFG\n",
              term.c_str());
  std::printf("(%zu updates; a step of several updates is summed)\n\n", platform.frames.size());
  std::printf("| %-30s | %7s | %7s | %7s | %7s | %7s | %7s | %7s | %9s |\n", "step", "updates",
              "cells", "KALVOR", "ncurses", "bound", "run", "repaint", "K / run");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(32, '-').c_str(),
              std::string(9, '-').c_str(), std::string(9, '-').c_str(), std::string(9, '-').c_str(),
              std::string(9, '-').c_str(), std::string(9, '-').c_str(), std::string(9, '-').c_str(),
              std::string(9, '-').c_str(), std::string(11, '-').c_str());
  for (const Row& row : rows) {
    std::printf("| %-30s | %7d | %7zu | %7zu | %7s | %7zu | %7zu | %7zu | %9s |\n",
                row.step.c_str(), row.updates, row.changed, row.kalvor,
                row.ncurses_known ? std::to_string(row.ncurses).c_str() : "-", row.bound,
                row.run_bound, row.repaint, Ratio(row.kalvor, row.run_bound).c_str());
  }
  std::printf("| %-30s | %7zu | %7s | %7zu | %7s | %7zu | %7zu | %7zu | %9s |\n", "in all",
              platform.frames.size(), "", kalvor_total,
              ncurses.empty() ? "-" : std::to_string(ncurses_total).c_str(), bound_total,
              run_bound.total, repaint_total, Ratio(kalvor_total, run_bound.total).c_str());
  std::printf("\n- start-up bytes, not in the table: KALVOR %zu (auto-margins off), ncurses %s\n",
              kalvor_start, ncurses.empty() ? "-" : std::to_string(ncurses_start).c_str());
  const double whole =
      run_bound.total == 0 ? 0 : static_cast<double>(kalvor_total) / run_bound.total;
  std::printf("- goal 1.01 x the whole run's bound: %s (%.3f)\n", whole <= 1.01 ? "met" : "missed",
              whole);
  std::printf(
      "- goal 1.05 x bound for every update of more than 20 changed cells: %s (worst %.2f)\n",
      goal_met ? "met" : "missed", worst);
  std::printf("- goal 1 byte per echoed printable key: %s (largest %zu)\n",
              most_per_key == 1 ? "met" : "missed", most_per_key);
  if (ncurses.empty()) {
    std::printf("- the ncurses reference could not run: its column is empty\n");
  } else {
    std::printf("- ncurses's pictures read back by libvterm: %d of %zu differ from KALVOR's\n",
                ncurses_differing, file.frames.size());
  }
  return 0;
}
