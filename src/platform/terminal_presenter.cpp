// The presenter: one update's bytes from the renderer, and the bell after
// them, or the size notice while the terminal is too small; the grid is
// cut to a terminal smaller than it. Owns no state of its own; the
// TerminalPresenter is its caller's.
#include "platform/terminal_presenter.h"

#include <algorithm>

#include "platform/terminal_size.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(52);

void ForgetPresented(TerminalPresenter& presenter, std::uint8_t columns, std::uint8_t rows) {
  presenter.grid_columns = columns;
  presenter.grid_rows = rows;
  ResizePresented(presenter, columns, rows);
}

void ResizePresented(TerminalPresenter& presenter, int columns, int rows) {
  presenter.terminal_columns = columns;
  presenter.terminal_rows = rows;
  presenter.notice_shown = false;
  // The cells the terminal can show of the grid; more of it shows nothing.
  ForgetShownScreen(presenter.shown,
                    static_cast<std::uint8_t>(std::clamp<int>(columns, 0, presenter.grid_columns)),
                    static_cast<std::uint8_t>(std::clamp<int>(rows, 0, presenter.grid_rows)));
}

bool PictureHeld(const TerminalPresenter& presenter) {
  return !SizeFits(presenter.terminal_columns, presenter.terminal_rows);
}

WantedScreen WantedPicture(const Cell* grid, CellPosition cursor, CursorShape shape, bool leaving) {
  WantedScreen wanted;
  wanted.cells = grid;
  wanted.cursor = cursor;
  wanted.shape = shape;
  wanted.place_hidden_cursor = leaving;
  return wanted;
}

std::string PresentUpdate(TerminalPresenter& presenter, const WantedScreen& wanted,
                          const TerminalCaps& caps) {
  if (PictureHeld(presenter)) {
    if (presenter.notice_shown) return "";
    presenter.notice_shown = true;
    return RenderNotice(SizeNotice(presenter.terminal_columns, presenter.terminal_rows),
                        presenter.terminal_columns, presenter.terminal_rows, caps);
  }
  const int columns = presenter.shown.columns;
  const int rows = presenter.shown.rows;
  WantedScreen shown_part = wanted;
  if (columns != presenter.grid_columns || rows != presenter.grid_rows) {
    presenter.view.resize(static_cast<std::size_t>(columns) * rows);
    for (int row = 0; row < rows; ++row) {
      std::copy_n(wanted.cells + static_cast<std::size_t>(row) * presenter.grid_columns, columns,
                  presenter.view.begin() + static_cast<std::ptrdiff_t>(row) * columns);
    }
    shown_part.cells = presenter.view.data();
  }
  std::string bytes = RenderUpdate(presenter.shown, shown_part, caps);
  if (presenter.bell_pending) {
    // An entry without bel still has a terminal that rings on BEL.
    bytes += caps.Has(CapBell) ? caps[CapBell] : std::string("\a");
    presenter.bell_pending = false;
  }
  return bytes;
}
