// The standard run of the benchmarks: the whole program on the sample
// configuration with an operator's keys, one arrival a key, every update
// recorded by a RecordingPlatform.
#pragma once

#include <string>
#include <vector>

#include "recording_platform.h"

// The operator's keys for the sample configuration, one arrival a key: the
// origin kept, a default level, a level typed for some areas and Enter for
// the others, and a key for each notes page.
std::vector<NamedArrival> OperatorKeys(int areas);

// The echo areas the configuration lists.
int CountAreas(const std::string& configuration);

// Runs the program on platform with the operator's keys for configuration,
// which the current directory holds as DBRIDGE.CFG, its standard output
// (the run's own last line) sent nowhere; the program's exit status.
int RunStandard(RecordingPlatform& platform, const std::string& configuration);
