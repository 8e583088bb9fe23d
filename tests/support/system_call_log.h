// System calls of the real binary read from a `strace -f -o` log: the calls
// of a whole run by name, and those it makes for each key it echoes at a
// line prompt (the binary runs in a pseudo-terminal under strace, keys are
// typed one at a time, each once the one before shows on the screen, and
// the calls between two echo writes are one key's). Shared by the tests
// that hold the counts down and the benchmarks that print them. Owns no
// state.
#pragma once

#include <map>
#include <string>
#include <string_view>

// The calls of a whole log.
struct SystemCallTally {
  int calls = 0;
  std::map<std::string, int> by_name;
  int directory_scans = 0;  // directories listed to their end (getdents64 giving 0)
  int file_writes = 0;      // writes to descriptors other than 0, 1 and 2
  // Calls named name; 0 when there were none.
  int Of(const std::string& name) const {
    const auto found = by_name.find(name);
    return found == by_name.end() ? 0 : found->second;
  }
};

// What one measurement found.
struct EchoCallCount {
  std::string problem;                 // empty when the count was made
  int keys = 0;                        // keys whose cycle was counted (all typed but the first)
  int calls = 0;                       // system calls in those cycles, the echo writes included
  std::map<std::string, int> by_name;  // the same calls by their name
  SystemCallTally run;                 // every call of the run
  // Calls per echoed key; 0 when nothing was counted.
  double PerKey() const { return keys > 0 ? static_cast<double>(calls) / keys : 0; }
};

// Tallies every call of a `strace -f -o` log; lines that are no calls
// (signals, exits, resumed halves) are left out.
SystemCallTally TallyCalls(std::string_view log);

// Counts the calls in a `strace -f -o` log between the writes to standard
// output that echo each of keys (one printable byte each, echoed as that
// byte alone): from after the first key's echo up to and including the
// last's. Lines that are no calls (signals, exits) are left out.
EchoCallCount CountEchoCalls(std::string_view log, std::string_view keys);

// Runs binary under strace in a pseudo-terminal on the two-area run in a
// scratch directory, answers the overwrite question, types keys at the
// origin line's question one at a time and counts as CountEchoCalls does;
// the run is then stopped with SIGTERM. problem says why there is no count
// (strace missing or unable to trace, a screen that never came).
EchoCallCount MeasureEchoCalls(const std::string& binary, const std::string& strace,
                               std::string_view keys);
