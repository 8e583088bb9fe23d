// Console start-up and stop: fills ScreenState from the platform, binds the
// console streams, takes over the break key and gives it back at the stop.
#pragma once

#include "console/platform/platform.h"

void StartConsole(Platform& platform);
void StopConsole();
