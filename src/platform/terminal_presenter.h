// The presenter: from the grid, cursor and cursor shape the console drew to
// the bytes of one terminal update, with the bell the console asked for
// since the last one; on a terminal too small for the picture, the size
// notice instead, and on one smaller than the grid but large enough, the
// part of the grid it can show. Pure: it writes nothing itself and owns no
// state beyond the TerminalPresenter its caller keeps. Positions are 0-based.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_render.h"

// What the terminal was last sent, and a bell not yet sent.
struct TerminalPresenter {
  ShownScreen shown;
  bool bell_pending = false;
  std::uint8_t grid_columns = 0;  // the size of the grid the console draws on
  std::uint8_t grid_rows = 0;
  int terminal_columns = 0;  // the terminal's size as last read
  int terminal_rows = 0;
  bool notice_shown = false;  // the terminal shows the size notice, not the picture
  std::vector<Cell> view;     // the grid cut to a terminal smaller than it
};

// Forgets what the terminal shows (at start, after another program had it)
// and takes the terminal to be of the grid's size, columns x rows: the next
// update repaints every cell.
void ForgetPresented(TerminalPresenter& presenter, std::uint8_t columns, std::uint8_t rows);

// The terminal's size as read after a change: the next update repaints
// every cell it can show, or shows the size notice.
void ResizePresented(TerminalPresenter& presenter, int columns, int rows);

// True while the terminal is too small for the picture: the notice shows.
bool PictureHeld(const TerminalPresenter& presenter);

// The picture the console wants: grid (of the presenter's size), cursor and
// shape; leaving marks the last update before the terminal is given back,
// which places even a hidden cursor.
WantedScreen WantedPicture(const Cell* grid, CellPosition cursor, CursorShape shape, bool leaving);

// The bytes that bring the terminal from presenter.shown to wanted, then the
// pending bell (the entry's bell, BEL where it has none); presenter.shown
// is brought up to date and the bell counts as sent. While the picture is
// held, the notice once for each size, and the bell waits.
std::string PresentUpdate(TerminalPresenter& presenter, const WantedScreen& wanted,
                          const TerminalCaps& caps);
