// The system calls the real binary makes for each key it echoes at a line
// prompt, counted by strace: the binary runs in a pseudo-terminal under
// `strace -f`, keys are typed one at a time, each once the one before shows
// on the screen, and the calls between two echo writes are one key's.
// Shared by the test that holds the count down and the benchmark that
// prints it. Owns no state.
#pragma once

#include <map>
#include <string>
#include <string_view>

// What one measurement found.
struct EchoCallCount {
  std::string problem;                 // empty when the count was made
  int keys = 0;                        // keys whose cycle was counted (all typed but the first)
  int calls = 0;                       // system calls in those cycles, the echo writes included
  std::map<std::string, int> by_name;  // the same calls by their name
  // Calls per echoed key; 0 when nothing was counted.
  double PerKey() const { return keys > 0 ? static_cast<double>(calls) / keys : 0; }
};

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
