// Console start-up and stop: fills ScreenState from the platform, binds the
// console streams, takes over the break key and gives it back at the stop.
#pragma once

#include "platform/platform.h"

// Makes platform the active one, fills ScreenState and the console state from
// its description, sizes Video and hands it to platform with the break
// handler, binds ConsoleInput and ConsoleOutput to the console and registers
// StopConsole as an exit hook.
void StartConsole(Platform& platform);
// Exit hook: gives the break key back (a break is no longer taken).
void StopConsole();
