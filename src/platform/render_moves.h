// Cursor moves: the shortest way, in bytes, from where the terminal's
// cursor stands to a cell, weighed among the moves the terminfo entry
// advertises (single steps, parameterised steps, absolute addresses,
// carriage return, home) and the rewriting of unchanged cells. Pure: reads
// the pass's state, changes nothing. Positions are 0-based.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "platform/render_state.h"

// Appends to out the shortest move from the cursor of state.shown to (row,
// column); nothing where the cursor is known to stand there.
void AppendMoveTo(const RenderState& state, int row, int column, std::string& out);

// The length of the move AppendMoveTo appends.
std::size_t MoveToLength(const RenderState& state, int row, int column);

// The length of the shortest move from from (a place the cursor is known to
// be at) to the cell at to_index; 0 where to_index is -1 (no cell to go to).
std::size_t MoveLengthFrom(const RenderState& state, CellPosition from, int to_index);
