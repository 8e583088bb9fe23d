// The two pictures a render compares: the one the terminal shows, kept by
// the renderer's caller between updates, and the one the grid wants.
// Positions are 0-based.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal_caps.h"

// What the terminal shows, as far as the renderer knows.
struct ShownScreen {
  std::uint8_t columns = 0;
  std::uint8_t rows = 0;
  bool cells_known = false;  // false: the next update repaints every cell
  std::vector<Cell> cells;
  bool cursor_known = false;
  CellPosition cursor;
  bool pen_known = false;
  TerminalPen pen;
  bool visibility_known = false;
  bool cursor_visible = true;
};

// Forgets everything the terminal shows (at start, after a resize).
inline void ForgetShownScreen(ShownScreen& shown, std::uint8_t columns, std::uint8_t rows) {
  shown = ShownScreen{};
  shown.columns = columns;
  shown.rows = rows;
}

// The picture the grid wants: columns x rows cells of shown's size.
struct WantedScreen {
  const Cell* cells = nullptr;
  CellPosition cursor;
  CursorShape shape;
  bool place_hidden_cursor = false;  // the last update before leaving
};
