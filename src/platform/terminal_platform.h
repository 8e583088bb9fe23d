// TerminalPlatform: the platform on the real terminal behind standard input
// and output (termios raw mode, signals, poll, one write per update).
#pragma once

#include <memory>

#include "platform/platform.h"

// Takes over the terminal; on refusal (not a terminal, smaller than 80 x 24,
// no cursor addressing) prints a one-line reason to standard error and
// returns null.
std::unique_ptr<Platform> OpenTerminalPlatform();
