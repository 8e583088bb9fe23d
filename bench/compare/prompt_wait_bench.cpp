// Prompt wait: KALVOR, dialog --inputbox and whiptail --inputbox, each in an
// 80 x 25 xterm-256color pseudo-terminal read through libvterm, beside two
// floor programs that only write KALVOR's first picture (one after loading
// the terminfo entry). Rounds that end at the first frame give the time, CPU
// time and faults up to it; rounds that go on to the prompt give the time to
// it, the peak memory there, and the CPU time and wake-ups while waiting
// there. The programs take turns in every round; each figure is the median
// over the rounds, with its range, and the ratios to the floors are taken
// round by round. The goals are judged against the floor that loads the
// terminfo entry, as KALVOR does. Prints two tables; measures only, never
// fails.
// Run: kalvor_bench_prompt_wait [seconds of waiting in all] [rounds] [start rounds].
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "proc_usage.h"
#include "spread.h"
#include "support/pty_terminal.h"
#include "support/scratch_directory.h"

namespace {

using Clock = std::chrono::steady_clock;

// KALVOR's goals, over the floor that loads the terminfo entry: the time to
// the first frame and the peak memory at a prompt.
constexpr double kFrameGoal = 1.10;
constexpr double kPeakGoal = 1.15;

struct Contender {
  std::string name;
  std::vector<std::string> argv;
  // Texts that show only once the first picture is complete, and once the
  // prompt takes keys.
  std::vector<std::string> first_frame;
  std::vector<std::string> prompt;
  bool needs_configuration = false;
};

// One program's run in one round.
struct Sample {
  std::string problem;
  double first_frame_ms = 0;
  double cpu_to_frame_ms = 0;  // the runs that end at the first frame only
  long faults_to_frame = 0;
  double prompt_ms = 0;
  double cpu_to_prompt_ms = 0;
  double cpu_waiting_ms = 0;
  long wakeups = 0;
  long peak_kilobytes = 0;
  std::size_t bytes_to_prompt = 0;
  std::string first_frame_bytes;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool ShowsAll(const PtyTerminal& terminal, const std::vector<std::string>& texts) {
  std::string screen;
  for (int row = 1; row <= terminal.Rows(); ++row) screen += terminal.Row(row) + "\n";
  for (const std::string& text : texts) {
    if (screen.find(text) == std::string::npos) return false;
  }
  return true;
}

std::string FirstLine(const testing::AssertionResult& result) {
  std::string text = result.message();
  const std::size_t cut = text.find('\n');
  if (cut != std::string::npos) text.resize(cut);
  return text;
}

// With first_frame_only, the run is ended as soon as its first frame is on
// the screen: the rounds that only time the start.
Sample Measure(const Contender& contender, std::chrono::milliseconds wait,
               bool first_frame_only = false) {
  Sample sample;
  if (!std::filesystem::exists(contender.argv[0])) {
    sample.problem = contender.argv[0] + " is not installed";
    return sample;
  }
  ScratchDirectory directory;
  if (contender.needs_configuration)
    directory.WriteFile("DBRIDGE.CFG", ReadFileBytes(KALVOR_EXAMPLE_CFG));
  PtyOptions options;
  options.working_directory = directory.Path();
  options.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  PtyTerminal terminal;
  const auto deadline = std::chrono::seconds(30);

  const Clock::time_point start = Clock::now();
  if (auto r = terminal.Start(contender.argv, options); !r) {
    sample.problem = FirstLine(r);
    return sample;
  }
  if (auto r = terminal.WaitUntil([&] { return ShowsAll(terminal, contender.first_frame); },
                                  "the first frame", deadline);
      !r) {
    sample.problem = FirstLine(r);
    return sample;
  }
  sample.first_frame_ms = Ms(Clock::now() - start);
  sample.first_frame_bytes = terminal.Transcript();
  if (first_frame_only) {
    const ProcessUsage at_frame = UsageOf(terminal.Pid());
    sample.cpu_to_frame_ms = at_frame.cpu_seconds * 1000;
    sample.faults_to_frame = at_frame.minor_faults;
    terminal.SendSignal(SIGTERM);
    (void)terminal.WaitForExit(std::chrono::seconds(10));
    return sample;
  }
  if (auto r = terminal.WaitUntil([&] { return ShowsAll(terminal, contender.prompt); },
                                  "the prompt", deadline);
      !r) {
    sample.problem = FirstLine(r);
    return sample;
  }
  sample.prompt_ms = Ms(Clock::now() - start);
  sample.bytes_to_prompt = terminal.Transcript().size();
  // The program settles (a last cursor move, say) before the wait is measured.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const ProcessUsage before = UsageOf(terminal.Pid());
  std::this_thread::sleep_for(wait);
  const ProcessUsage after = UsageOf(terminal.Pid());
  sample.cpu_to_prompt_ms = before.cpu_seconds * 1000;
  sample.cpu_waiting_ms = (after.cpu_seconds - before.cpu_seconds) * 1000;
  sample.wakeups = (after.voluntary_switches - before.voluntary_switches) +
                   (after.involuntary_switches - before.involuntary_switches);
  sample.peak_kilobytes = after.peak_kilobytes;
  terminal.SendSignal(SIGTERM);
  (void)terminal.WaitForExit(std::chrono::seconds(10));
  if (!before.known || !after.known) sample.problem = "the process ended during the wait";
  return sample;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const int start_rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 41;
  const auto wait = std::chrono::milliseconds(seconds * 1000 / rounds);
  const std::string question = "Enter a DEFAULT echomail security level :";
  const std::vector<std::string> title = {"KALVOR v. 1.0", "Ctrl-C quits, no file is changed"};
  std::vector<Contender> contenders = {
      {"KALVOR", {KALVOR_BINARY}, title, {"Is this ok ? "}, true},
      {"floor: writes only", {WRITE_FLOOR_BINARY}, title, title},
      {"floor + terminfo", {TERMINFO_FLOOR_BINARY}, title, title},
      {"dialog --inputbox",
       {"/usr/bin/dialog", "--inputbox", question, "8", "60"},
       {question, "Cancel"},
       {question, "Cancel"}},
      {"whiptail --inputbox",
       {"/usr/bin/whiptail", "--inputbox", question, "8", "60"},
       {question, "Cancel"},
       {question, "Cancel"}},
  };
  constexpr std::size_t kKalvor = 0, kFloor = 1, kTerminfoFloor = 2;

  // A first run, not counted, gives the floor the bytes KALVOR sends up to its
  // first frame.
  const Sample first = Measure(contenders[kKalvor], std::chrono::milliseconds(0));
  for (const std::size_t floor : {kFloor, kTerminfoFloor}) {
    contenders[floor].argv.push_back(first.first_frame_bytes);
  }

  std::vector<std::vector<Sample>> samples(contenders.size());
  std::vector<std::vector<Sample>> starts(contenders.size());
  std::vector<std::string> problems(contenders.size(), first.problem);
  for (std::size_t i = 1; i < contenders.size(); ++i) problems[i].clear();
  // Rounds of whole runs to the prompt, then rounds that only time the start.
  const auto take_turns = [&](int count, std::chrono::milliseconds wait_there, bool start_only,
                              std::vector<std::vector<Sample>>& into) {
    for (int round = 0; round < count && first.problem.empty(); ++round) {
      std::fprintf(stderr, "%s round %d of %d...\n", start_only ? "start" : "prompt", round + 1,
                   count);
      for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
        const std::size_t c = (turn + static_cast<std::size_t>(round)) % contenders.size();
        if (!problems[c].empty()) continue;
        Sample sample = Measure(contenders[c], wait_there, start_only);
        if (!sample.problem.empty()) {
          problems[c] = sample.problem;
          samples[c].clear();
          starts[c].clear();
          continue;
        }
        into[c].push_back(std::move(sample));
      }
    }
  };
  take_turns(rounds, wait, false, samples);
  take_turns(start_rounds, std::chrono::milliseconds(0), true, starts);
  // The floor's ratios need both in every round.
  if (!problems[kFloor].empty()) {
    samples[kKalvor].clear();
    starts[kKalvor].clear();
  }

  const auto frame = [](const Sample& s) { return s.first_frame_ms; };
  const auto frame_cpu = [](const Sample& s) { return s.cpu_to_frame_ms; };
  const auto peak = [](const Sample& s) { return s.peak_kilobytes; };
  const auto not_measured = [&](std::size_t c, const std::vector<Sample>& runs) {
    if (problems[c].empty() && !runs.empty()) return false;
    std::printf("| %-20s | not measured: %s |\n", contenders[c].name.c_str(),
                problems[c].empty() ? "no rounds" : problems[c].c_str());
    return true;
  };
  const auto rule = [](std::initializer_list<int> widths) {
    for (const int width : widths) std::printf("|%s", std::string(width + 2, '-').c_str());
    std::printf("|\n");
  };

  std::printf(
      "The start in an 80 x 25 xterm-256color pseudo-terminal, %d rounds that end at the first "
      "frame, the programs taking turns\n\n",
      start_rounds);
  std::printf("| %-20s | %-18s | %-18s | %-18s | %-18s | %-18s | %-16s |\n", "program",
              "1st frame ms", "/ floor", "/ floor + terminfo", "CPU to it ms", "/ floor",
              "minor faults");
  rule({20, 18, 18, 18, 18, 18, 16});
  for (std::size_t c = 0; c < contenders.size(); ++c) {
    const std::vector<Sample>& runs = starts[c];
    if (not_measured(c, runs)) continue;
    std::string frame_ratio = "-", cpu_ratio = "-", over_terminfo = "-";
    if (c != kFloor && problems[kFloor].empty()) {
      frame_ratio = FormatSpread(RatioSpreadOf(runs, starts[kFloor], frame), "%.2f");
      cpu_ratio = FormatSpread(RatioSpreadOf(runs, starts[kFloor], frame_cpu), "%.2f");
    }
    if (c != kFloor && c != kTerminfoFloor && problems[kTerminfoFloor].empty())
      over_terminfo = FormatSpread(RatioSpreadOf(runs, starts[kTerminfoFloor], frame), "%.2f");
    std::printf(
        "| %-20s | %-18s | %-18s | %-18s | %-18s | %-18s | %-16s |\n", contenders[c].name.c_str(),
        FormatSpread(SpreadOf(runs, frame), "%.1f").c_str(), frame_ratio.c_str(),
        over_terminfo.c_str(), FormatSpread(SpreadOf(runs, frame_cpu), "%.2f").c_str(),
        cpu_ratio.c_str(),
        FormatSpread(SpreadOf(runs, [](const Sample& s) { return s.faults_to_frame; }), "%.0f")
            .c_str());
  }
  if (!starts[kKalvor].empty() && !starts[kTerminfoFloor].empty()) {
    const Spread over_terminfo = RatioSpreadOf(starts[kKalvor], starts[kTerminfoFloor], frame);
    std::printf(
        "\n- goal at most %.2f x the floor + terminfo for the time to the first frame: %s "
        "(%.2f)\n",
        kFrameGoal, over_terminfo.median <= kFrameGoal ? "met" : "missed", over_terminfo.median);
  }

  std::printf(
      "\nA prompt in the same terminal, %d rounds, the programs taking turns; %d s of waiting "
      "there in all\n\n",
      rounds, seconds);
  std::printf("| %-20s | %9s | %9s | %12s | %14s | %14s | %-20s | %-18s | %-18s |\n", "program",
              "prompt ms", "tty bytes", "CPU to it ms", "CPU wait ms", "wake-ups", "peak KiB",
              "/ floor", "/ floor + terminfo");
  rule({20, 9, 9, 12, 14, 14, 20, 18, 18});
  for (std::size_t c = 0; c < contenders.size(); ++c) {
    const std::vector<Sample>& runs = samples[c];
    if (not_measured(c, runs)) continue;
    std::string peak_ratio = "-", peak_over_terminfo = "-";
    if (c != kFloor && problems[kFloor].empty())
      peak_ratio = FormatSpread(RatioSpreadOf(runs, samples[kFloor], peak), "%.2f");
    if (c != kFloor && c != kTerminfoFloor && problems[kTerminfoFloor].empty())
      peak_over_terminfo = FormatSpread(RatioSpreadOf(runs, samples[kTerminfoFloor], peak), "%.2f");
    double cpu_waiting = 0;
    long wakeups = 0;
    for (const Sample& s : runs) {
      cpu_waiting += s.cpu_waiting_ms;
      wakeups += s.wakeups;
    }
    std::printf("| %-20s | %9.1f | %9zu | %12.2f | %14.3f | %14ld | %-20s | %-18s | %-18s |\n",
                contenders[c].name.c_str(),
                SpreadOf(runs, [](const Sample& s) { return s.prompt_ms; }).median,
                runs.front().bytes_to_prompt,
                SpreadOf(runs, [](const Sample& s) { return s.cpu_to_prompt_ms; }).median,
                cpu_waiting, wakeups, FormatSpread(SpreadOf(runs, peak), "%.0f").c_str(),
                peak_ratio.c_str(), peak_over_terminfo.c_str());
  }
  if (!samples[kKalvor].empty()) {
    const Spread kalvor_peak = SpreadOf(samples[kKalvor], peak);
    std::printf("\n- goal at most 3000 KiB at a prompt: %s (%.0f KiB)\n",
                kalvor_peak.median <= 3000 ? "met" : "missed", kalvor_peak.median);
    if (!samples[kTerminfoFloor].empty()) {
      const Spread over_terminfo = RatioSpreadOf(samples[kKalvor], samples[kTerminfoFloor], peak);
      std::printf("- goal at most %.2f x the floor + terminfo's peak at a prompt: %s (%.2f)\n",
                  kPeakGoal, over_terminfo.median <= kPeakGoal ? "met" : "missed",
                  over_terminfo.median);
    }
  }
  std::fflush(stdout);
  return 0;
}
