// The presenter: from the grid, cursor and cursor shape the console drew to
// the bytes of one terminal update, with the bell the console asked for
// since the last one. Pure: it writes nothing itself and owns no state
// beyond the TerminalPresenter its caller keeps. Positions are 0-based.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_render.h"

// What the terminal was last sent, and a bell not yet sent.
struct TerminalPresenter {
  ShownScreen shown;
  bool bell_pending = false;
};

// Forgets what the terminal shows (at start, after a resize, after another
// program had it): the next update repaints every cell.
void ForgetPresented(TerminalPresenter& presenter, std::uint8_t columns, std::uint8_t rows);

// The picture the console wants: grid (of the presenter's size), cursor and
// shape; leaving marks the last update before the terminal is given back,
// which places even a hidden cursor.
WantedScreen WantedPicture(const Cell* grid, CellPosition cursor, CursorShape shape, bool leaving);

// The bytes that bring the terminal from presenter.shown to wanted, then the
// pending bell (the entry's bell, BEL where it has none); presenter.shown
// is brought up to date and the bell counts as sent.
std::string PresentUpdate(TerminalPresenter& presenter, const WantedScreen& wanted,
                          const TerminalCaps& caps);
