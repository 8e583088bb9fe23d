// The fewest bytes any renderer of the benchmark's model can send for one
// update, computed from the terminfo entry alone. The model holds every
// capability the renderer may use: cursor moves, colour changes, glyphs,
// rep of a glyph sent as one printable ASCII byte, erasing with ech, el and
// ed in the background colour, and rewriting unchanged cells. Positions
// 0-based.
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_render.h"

struct UpdateBound {
  std::size_t changed_cells = 0;  // cells whose look differs from what is shown
  std::size_t bytes = 0;          // the fewest bytes of the update
  std::size_t Total() const { return bytes; }
};

// The bound for bringing a terminal that shows before to wanted (cells of
// before's size, the cursor placed there when place_cursor is set).
UpdateBound LowerBound(const ShownScreen& before, const Cell* wanted, CellPosition cursor,
                       bool cursor_visible, bool place_cursor, const TerminalCaps& caps);
