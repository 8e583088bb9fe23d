// Prompt wait: KALVOR, dialog --inputbox and whiptail --inputbox, each in an
// 80 x 25 xterm-256color pseudo-terminal read through libvterm: the time to
// the first complete frame and to the prompt, then the CPU time and wake-ups
// of 10 s waiting at the prompt. Prints a table; measures only, never fails.
// Run: kalvor_bench_prompt_wait [seconds of waiting].
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "proc_usage.h"
#include "support/pty_terminal.h"
#include "support/scratch_directory.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Contender {
  std::string name;
  std::vector<std::string> argv;
  // Texts that show only once the first picture is complete, and once the
  // prompt takes keys.
  std::vector<std::string> first_frame;
  std::vector<std::string> prompt;
  bool needs_configuration = false;
};

struct Result {
  std::string name;
  std::string problem;
  double first_frame_ms = 0;
  double prompt_ms = 0;
  double cpu_to_prompt_ms = 0;
  double cpu_waiting_ms = 0;
  long wakeups = 0;
  long peak_kilobytes = 0;
  std::size_t bytes_to_prompt = 0;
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

Result Measure(const Contender& contender, int seconds) {
  Result result;
  result.name = contender.name;
  if (!std::filesystem::exists(contender.argv[0])) {
    result.problem = contender.argv[0] + " is not installed";
    return result;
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
    result.problem = FirstLine(r);
    return result;
  }
  if (auto r = terminal.WaitUntil([&] { return ShowsAll(terminal, contender.first_frame); },
                                  "the first frame", deadline);
      !r) {
    result.problem = FirstLine(r);
    return result;
  }
  result.first_frame_ms = Ms(Clock::now() - start);
  if (auto r = terminal.WaitUntil([&] { return ShowsAll(terminal, contender.prompt); },
                                  "the prompt", deadline);
      !r) {
    result.problem = FirstLine(r);
    return result;
  }
  result.prompt_ms = Ms(Clock::now() - start);
  result.bytes_to_prompt = terminal.Transcript().size();
  // The program settles (a last cursor move, say) before the wait is measured.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const ProcessUsage before = UsageOf(terminal.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const ProcessUsage after = UsageOf(terminal.Pid());
  result.cpu_to_prompt_ms = before.cpu_seconds * 1000;
  result.cpu_waiting_ms = (after.cpu_seconds - before.cpu_seconds) * 1000;
  result.wakeups = (after.voluntary_switches - before.voluntary_switches) +
                   (after.involuntary_switches - before.involuntary_switches);
  terminal.SendSignal(SIGTERM);
  if (auto r = terminal.WaitForExit(std::chrono::seconds(10)); r) {
    result.peak_kilobytes = terminal.End().usage.ru_maxrss;
  }
  if (!before.known || !after.known) result.problem = "the process ended during the wait";
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string question = "Enter a DEFAULT echomail security level :";
  const std::vector<Contender> contenders = {
      {"KALVOR",
       {KALVOR_BINARY},
       {"KALVOR v. 1.0", "Ctrl-C quits, no file is changed"},
       {"Is this ok ? "},
       true},
      {"dialog --inputbox",
       {"/usr/bin/dialog", "--inputbox", question, "8", "60"},
       {question, "Cancel"},
       {question, "Cancel"}},
      {"whiptail --inputbox",
       {"/usr/bin/whiptail", "--inputbox", question, "8", "60"},
       {question, "Cancel"},
       {question, "Cancel"}},
  };
  std::vector<Result> results;
  for (const Contender& contender : contenders) {
    std::fprintf(stderr, "waiting %d s at the prompt of %s...\n", seconds, contender.name.c_str());
    results.push_back(Measure(contender, seconds));
  }

  std::printf(
      "A prompt in an 80 x 25 xterm-256color pseudo-terminal, then %d s of waiting there\n\n",
      seconds);
  std::printf("| %-20s | %12s | %9s | %10s | %12s | %12s | %9s | %9s |\n", "program",
              "1st frame ms", "prompt ms", "tty bytes", "CPU to it ms", "CPU wait ms", "wake-ups",
              "peak KB");
  std::printf(
      "|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(22, '-').c_str(), std::string(14, '-').c_str(),
      std::string(11, '-').c_str(), std::string(12, '-').c_str(), std::string(14, '-').c_str(),
      std::string(14, '-').c_str(), std::string(11, '-').c_str(), std::string(11, '-').c_str());
  for (const Result& r : results) {
    if (!r.problem.empty()) {
      std::printf("| %-20s | not measured: %s |\n", r.name.c_str(), r.problem.c_str());
      continue;
    }
    std::printf("| %-20s | %12.1f | %9.1f | %10zu | %12.2f | %12.3f | %9ld | %9ld |\n",
                r.name.c_str(), r.first_frame_ms, r.prompt_ms, r.bytes_to_prompt,
                r.cpu_to_prompt_ms, r.cpu_waiting_ms, r.wakeups, r.peak_kilobytes);
  }
  std::fflush(stdout);
  std::printf(
      "\nKALVOR's first frame is its title; its prompt follows the 250 + 500 ms pauses the\n"
      "program makes on purpose so that keys typed ahead are not taken as the answer.\n");
  return 0;
}
