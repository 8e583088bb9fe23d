// Framed windows over the screen: each open saves the cells it covers and the
// console state, and the close of the top window puts them back. Owns the
// window stack. Coordinates are 1-based screen positions.
#pragma once

#include <cstdint>

// The window stack's start: empty.
void StartWindowStack();

void OpenFramedWindow(std::int16_t left, std::int16_t top, std::int16_t right,
                      std::int16_t bottom, std::uint8_t foreground, std::uint8_t background,
                      std::int8_t style);
void CloseTopWindow();
