// Framed windows over the screen: each open saves the cells it covers and the
// console state, and the close of the top window puts them back. Owns the
// window stack. Coordinates are 1-based screen positions.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// One open window: its saved cells and the console state from before it.
struct SavedWindow {
  Cell* saved_cells = nullptr;  // row by row from the top, each from the left
  std::uint8_t left = 0, top = 0, right = 0, bottom = 0;  // 1-based, frame included
  std::uint16_t previous_top_left = 0;                    // WindowTopLeft at the open
  std::uint16_t previous_bottom_right = 0;                // WindowBottomRight at the open
  std::uint16_t previous_attribute = 0;                   // CurrentAttribute in the low byte
  std::uint16_t previous_cursor = 0;                      // 0-based: row high byte, column low byte
  std::uint16_t previous_shape = 0;                       // start line high byte, end line low byte
  SavedWindow* below = nullptr;                           // the window that was on top, or null
};

// The window opened last; read only while WindowStackUsed.
extern SavedWindow* WindowStackTop;
// True while at least one window is open.
extern bool WindowStackUsed;

// The window stack's start: empty.
void StartWindowStack();

// Saves the rectangle and the console state, draws the frame of style (1 to
// 5; 0 or below: none) in the colours, and makes the cleared interior (or,
// without a frame, the whole screen) the text window.
void OpenFramedWindow(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                      std::uint8_t foreground, std::uint8_t background, std::int8_t style);
// Puts back the cells and console state saved by the window opened last and
// releases it; nothing when no window is open.
void CloseTopWindow();
