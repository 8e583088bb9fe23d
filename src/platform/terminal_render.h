// The renderer: what the terminal shows and what the grid wants in, the
// bytes that bring the terminal up to date out. Pure: it owns no state
// beyond the ShownScreen its caller keeps (render_screens.h). The bytes
// that start and end a session are in render_edges.h. Positions are 0-based.
#pragma once

#include <string>

#include "platform/render_edges.h"
#include "platform/render_screens.h"
#include "platform/terminal_caps.h"

// The bytes that make the terminal show wanted; shown is updated to match.
std::string RenderUpdate(ShownScreen& shown, const WantedScreen& wanted, const TerminalCaps& caps);
