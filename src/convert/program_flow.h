// The program from start-up to its stop, and the entry that returns its exit
// status.
#pragma once

#include "platform/platform.h"

// The program body: file checks, title, conversion, notes, closing. Never
// returns; it ends with a stop.
[[noreturn]] void RunProgramBody();

// Runs the start-up steps and the body on platform, puts the terminal back,
// writes a run-time error report if one is due (or, after a complete run,
// the line that says what was written) and gives the exit status.
int RunKalvor(Platform& platform);
