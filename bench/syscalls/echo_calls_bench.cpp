// System calls per echoed key: the real binary in an 80 x 25 pseudo-terminal
// under `strace -f`, keys typed one at a time at the origin line's question,
// each once the binary waits for it; the calls from one echo write to the
// next are a key's. Prints a table; measures only, never fails.
// Run: kalvor_bench_echo_calls [keys].
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/pty_terminal.h"
#include "support/system_call_log.h"

namespace {

constexpr int kGoal = 3;
// The keys that fit on the line of the question before it wraps.
constexpr int kMostKeys = 16;
constexpr char kKeyPool[] = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

int main(int argc, char** argv) {
  int key_count = argc > 1 ? std::atoi(argv[1]) : 12;
  if (key_count < 2) key_count = 2;
  if (key_count > kMostKeys) key_count = kMostKeys;
  const std::string keys(kKeyPool, static_cast<std::size_t>(key_count));

  std::printf(
      "kalvor in an 80 x 25 xterm-256color pseudo-terminal under strace -f, %d keys typed\n\n",
      key_count);
  std::printf(
      "| program | keys counted | calls per echoed key | the calls of all counted keys | goal | "
      "met |\n");
  std::printf(
      "|---------|--------------|----------------------|-------------------------------|------|----"
      "-|\n");
  std::string problem;
  const std::string strace = UsableStrace(problem);
  if (strace.empty()) {
    std::printf("| KALVOR  | skipped: %s | | | %d | |\n", problem.c_str(), kGoal);
    return 0;
  }
  const EchoCallCount count = MeasureEchoCalls(KALVOR_BINARY, strace, keys);
  if (!count.problem.empty()) {
    std::printf("| KALVOR  | failed: %s | | | %d | |\n", count.problem.c_str(), kGoal);
    return 0;
  }
  std::string names;
  for (const auto& [name, calls] : count.by_name) {
    if (!names.empty()) names += ", ";
    names += name + " " + std::to_string(calls);
  }
  std::printf("| KALVOR  | %12d | %20.2f | %-29s | %4d | %-3s |\n", count.keys, count.PerKey(),
              names.c_str(), kGoal, count.PerKey() <= kGoal ? "yes" : "no");
  return 0;
}
