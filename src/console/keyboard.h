// The keyboard: waiting keys, the line editor behind ConsoleInput, and the
// break. Owns PendingScanCode, BreakPending and LineLimit.
#pragma once

#include <cstdint>

#include "text/text_file.h"

extern std::uint8_t PendingScanCode;
extern volatile bool BreakPending;
extern std::uint16_t LineLimit;

bool KeyWaiting();
void FlushKeyboard();
std::uint8_t GetKey();
// The transfer step of ConsoleInput: one typed line into its buffer.
void ConsoleReadLine(TextFile& stream);
// The break handler: marks a break as pending when BreakEnabled.
void OnBreakKey();
// Acts on a pending break (^C, then StopProgram(255)) or a stop signal
// (StopProgram(128 + signal)).
void HandlePendingBreak();
