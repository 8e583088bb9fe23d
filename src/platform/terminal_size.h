// The terminal's size against the picture: whether it can be shown, the
// notice shown instead while the terminal is too small, and which typed
// key may be acted on meanwhile. Pure: no state, no system calls.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "platform/platform.h"

// The smallest terminal the program draws on: every window fits in it.
constexpr int kSmallestColumns = 80;
constexpr int kSmallestRows = 24;

// True when a terminal of columns x rows is large enough for the picture.
bool SizeFits(int columns, int rows);

// The one line shown in place of the picture on a terminal of columns x rows.
std::string SizeNotice(int columns, int rows);

// The position in keys of the keystroke that may be taken now, or -1: the
// first while the picture shows; while the notice shows only the break,
// which is acted on at once, the others waiting in order for the picture.
int KeyToTake(const std::deque<Keystroke>& keys, bool picture_held);
