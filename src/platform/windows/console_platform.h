// ConsolePlatform: the platform on the Windows console behind standard
// input and output (its input records, its cells, its control handler).
#pragma once

#include <memory>

#include "platform/platform.h"

// Takes over the console; on refusal (not a console, a window smaller than
// 80 x 24) prints a one-line reason to standard error and returns null.
std::unique_ptr<Platform> OpenConsolePlatform();
