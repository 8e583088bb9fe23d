// The CPU time and wake-ups of a running process, read from /proc, so a
// benchmark can measure one stretch of a child's life (a wait at a prompt)
// rather than its whole run.
#pragma once

#include <sys/types.h>

struct ProcessUsage {
  bool known = false;             // false: /proc had no such process
  double cpu_seconds = 0;         // user + system
  long voluntary_switches = 0;    // the process slept and woke
  long involuntary_switches = 0;  // it was preempted
  long peak_kilobytes = 0;        // VmHWM: the most resident memory so far
  long minor_faults = 0;          // pages mapped in without a read from disk
};

// The usage of pid so far; CPU time from schedstat (nanoseconds) where the
// kernel keeps it, else from the clock ticks of stat.
ProcessUsage UsageOf(pid_t pid);
