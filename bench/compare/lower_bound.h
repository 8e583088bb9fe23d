// The fewest bytes any renderer that writes every changed cell must send for
// one update: the changed cells' glyphs, the cheapest advertised cursor move
// to each run of changed cells the cursor is not already at, and the
// cheapest colour change where the cell's look needs one. Positions 0-based.
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_render.h"

struct UpdateBound {
  std::size_t changed_cells = 0;
  std::size_t glyph_bytes = 0;
  std::size_t cursor_bytes = 0;  // moves, the final placement, visibility
  std::size_t colour_bytes = 0;
  std::size_t Total() const { return glyph_bytes + cursor_bytes + colour_bytes; }
};

// The bound for bringing a terminal that shows before to wanted (cells of
// before's size, the cursor placed there when visible).
UpdateBound LowerBound(const ShownScreen& before, const Cell* wanted, CellPosition cursor,
                       bool cursor_visible, bool place_cursor, const TerminalCaps& caps);

// The cheapest advertised cursor move between two cells (from unknown: an
// absolute move); public for the tests of the bound itself.
std::size_t CheapestMove(bool from_known, CellPosition from, CellPosition to,
                         const TerminalCaps& caps);
