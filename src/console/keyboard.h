// The keyboard: waiting keys, the line editor behind ConsoleInput, and the
// break. Owns PendingScanCode, BreakPending and LineLimit.
#pragma once

#include <cstdint>

#include "text/text_file.h"

extern std::uint8_t PendingScanCode;
extern volatile bool BreakPending;
extern std::uint16_t LineLimit;
// Whether the break key stops the program, and whether Ctrl-Z ends a typed
// line as the end of the data.
extern bool BreakEnabled;
extern bool EofKeyEnabled;

// True when a key byte can be had without waiting; consumes nothing.
bool KeyWaiting();
// True when the keyboard is a list of answer lines (a batch run) and none
// is left: every line read from now on is empty.
bool AnswersEnded();
// Drops every keystroke waiting in the type-ahead; never waits.
void FlushKeyboard();
// Waits for and takes the next key byte: an extended key gives 0, then its
// scan code; the break keystroke gives 3. Then acts on a pending break.
std::uint8_t GetKey();
// Blocks until a key is waiting, without taking it. A stop signal stops the
// program, and so does a break, whose keystroke ends the wait.
void WaitForKey();
// The transfer step of ConsoleInput: one typed line into its buffer.
void ConsoleReadLine(TextFile& stream);
// The break handler: marks a break as pending when BreakEnabled.
void OnBreakKey();
// Acts on a pending break (^C, then StopProgram(255)) or a stop signal
// (StopProgram(128 + signal)); nothing once a stop is recorded.
void HandlePendingBreak();
// The stop poll of the file layer: takes the signals that arrived, then acts
// as HandlePendingBreak.
void ActOnPendingStop();
// Sleeps that many milliseconds; a break or a stop signal then stops the
// program.
void PauseMs(std::uint16_t milliseconds);
// Nothing to measure: the pause sleeps through the platform.
void CalibratePause();
