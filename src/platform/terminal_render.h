// The renderer: what the terminal shows and what the grid wants in, the
// bytes that bring the terminal up to date out. Pure: it owns no state
// beyond the ShownScreen its caller keeps. Positions are 0-based.
#pragma once

#include <cstdint>
#include <string>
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
void ForgetShownScreen(ShownScreen& shown, std::uint8_t columns, std::uint8_t rows);

// The picture the grid wants: columns x rows cells of shown's size.
struct WantedScreen {
  const Cell* cells = nullptr;
  CellPosition cursor;
  CursorShape shape;
  bool place_hidden_cursor = false;  // the last update before leaving
};

// The bytes that make the terminal show wanted; shown is updated to match.
std::string RenderUpdate(ShownScreen& shown, const WantedScreen& wanted, const TerminalCaps& caps);

// Sent once before the first update: auto-margins off, so that no glyph can
// make the terminal scroll, and the line-drawing set made ready (enacs)
// where the charset draws glyphs in it. Every update ends in the normal set.
std::string RenderStart(const TerminalCaps& caps);

// Sent after the last update: default colours, a visible cursor, auto-margins
// on, the normal set where the charset uses the line-drawing one.
std::string RenderFinish(const TerminalCaps& caps);
