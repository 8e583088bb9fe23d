// What a batch run needs of its system, apart from reading and writing
// bytes: the signals (or console control events) it takes over for the
// run, the wait for its answers that such a signal cuts short, and the
// character set of its transcript. One file a system, chosen by CMake.
// Owns the two flags the handlers set.
#pragma once

#include <csignal>

#include "platform/terminal_charset.h"

// Set by the handlers, read and cleared by the program thread: a break (the
// interrupt key), and a signal that stops the program (its number).
extern volatile std::sig_atomic_t BatchInterruptSeen;
extern volatile std::sig_atomic_t BatchStopSignalSeen;

// Puts the handlers in place for the run (the flags cleared), and puts back
// what was there before.
void TakeOverBatchSignals();
void GiveBackBatchSignals();

// Forgets the wake-ups of the handlers that have been acted on.
void DrainBatchWakeUps();

enum class BatchInputState {
  Ready,     // a read of input will not wait (bytes, or its end)
  NotReady,  // a handler cut the wait short, or nothing is there yet
  Failed,    // input cannot be waited for: it gives nothing more
};

// Waits until input can be read without waiting, or a handler runs; with
// wait false only looks.
BatchInputState WaitForBatchInput(int input, bool wait);

// The character set the transcript is written in and answers are read in.
TerminalCharset BatchCharset();
