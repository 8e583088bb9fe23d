// The platform of a Windows console: the picture drawn with the classic
// console calls, keys read as console input records. The program's entry on
// Windows starts it.
#pragma once

#include <memory>

#include "platform/platform.h"

// The console platform on the process's console; null (after a one-line
// reason on standard error) where there is none to run in.
std::unique_ptr<Platform> OpenConsolePlatform();
