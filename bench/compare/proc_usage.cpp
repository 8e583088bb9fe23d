// /proc readings for the benchmarks: schedstat's first field is the time the
// process ran in nanoseconds, much finer than stat's 10 ms clock ticks.
#include "proc_usage.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

ProcessUsage UsageOf(pid_t pid) {
  ProcessUsage usage;
  const std::string base = "/proc/" + std::to_string(pid) + "/";
  std::ifstream status(base + "status");
  std::string line;
  while (std::getline(status, line)) {
    usage.known = true;
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      usage.voluntary_switches = std::atol(line.c_str() + 24);
    } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      usage.involuntary_switches = std::atol(line.c_str() + 27);
    } else if (line.rfind("VmHWM:", 0) == 0) {
      usage.peak_kilobytes = std::atol(line.c_str() + 6);
    }
  }
  if (!usage.known) return usage;
  std::ifstream stat(base + "stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  long ticks = 0;
  if (close != std::string::npos) {
    // Fields after the command name (which may hold blanks) start after ')':
    // minflt is field 10, utime and stime are fields 14 and 15.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int number = 3; fields >> field && number <= 15; ++number) {
      if (number == 10) usage.minor_faults = std::atol(field.c_str());
      if (number == 14 || number == 15) ticks += std::atol(field.c_str());
    }
  }
  std::ifstream schedstat(base + "schedstat");
  unsigned long long nanoseconds = 0;
  if (schedstat >> nanoseconds) {
    usage.cpu_seconds = static_cast<double>(nanoseconds) / 1e9;
  } else {
    usage.cpu_seconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return usage;
}
