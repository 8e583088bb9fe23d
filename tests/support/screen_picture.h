// Screen pictures: rows of the fake grid as UTF-8 text (the code page 437
// glyphs), so that tests compare a screen with a multi-line literal.
#pragma once

#include <string>

#include "support/fake_platform.h"

// Rows first_row to last_row (0-based, inclusive), columns first_column to
// last_column (inclusive; -1 for the last one), each row ended by '\n'.
std::string ScreenPicture(const FakePlatform& fake, int first_row, int last_row,
                          int first_column = 0, int last_column = -1);
