// BatchPlatform: a run with no terminal and no person. The answers come as
// lines of an input, one per question in the order the questions are
// asked; what the screen would show goes to an output as a plain
// transcript, never an escape sequence.
#pragma once

#include <memory>

#include "platform/platform.h"

// The batch platform on standard input and output, with the stop and crash
// signals taken over for the run as on a terminal. Never refuses.
std::unique_ptr<Platform> OpenBatchPlatform();

// The same on the descriptors given, with the signals left alone: for runs
// inside another program (tests). The descriptors stay the caller's.
std::unique_ptr<Platform> MakeBatchPlatform(int input, int output);
