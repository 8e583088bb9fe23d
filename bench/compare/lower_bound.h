// The fewest bytes any renderer of the benchmark's model can send for one
// update or for a whole run of them, computed from the terminfo entry
// alone. The model holds every
// capability the renderer may use: cursor moves, colour changes, glyphs,
// rep of a glyph sent as one printable ASCII byte, erasing with ech, el and
// ed in the background colour, and rewriting unchanged cells. Positions
// 0-based.
#pragma once

#include <cstddef>
#include <vector>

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

// Where a terminal may stand between updates: the cursor (cell index in
// reading order, -1 not known), the pen in use, and the fewest bytes that
// brought it there.
struct RunState {
  int cursor = -1;
  int set = -1;  // 0 the normal set, 1 the line-drawing one, -1 not known
  bool pen_known = false;
  TerminalPen pen;
  std::size_t bytes = 0;
};

// One update of a run.
struct RunUpdate {
  const Cell* wanted = nullptr;
  CellPosition cursor;
  bool cursor_visible = true;
  bool place_cursor = true;
  bool screen_forgotten = false;  // what the terminal shows is not known before it
};

// The fewest bytes of a whole run: updates[k] is what the cheapest way
// through the first k + 1 updates spends beyond the cheapest through the
// first k, total the sum.
struct RunBound {
  std::vector<std::size_t> updates;
  std::size_t total = 0;
};

// The bound for a run of updates on a terminal that showed start: a dynamic
// programme whose states (where the cursor stands, the pen) carry from
// each update into the next, while the cells shown between updates are the
// picture each one wanted, whatever drew it. It is at most what any
// renderer of the model sends for the run, and at least the sum of the
// per-update bounds each from its cheapest start.
RunBound WholeRunBound(const ShownScreen& start, const std::vector<RunUpdate>& updates,
                       const TerminalCaps& caps);

// The states a terminal that showed before and stood in one of starts may
// stand in once it shows update (the step of WholeRunBound), the costly
// ones that can never be the better start dropped.
std::vector<RunState> NextRunStates(const ShownScreen& before, const std::vector<RunState>& starts,
                                    const RunUpdate& update, const TerminalCaps& caps);
// The one start before names.
std::vector<RunState> StartsOf(const ShownScreen& before);
