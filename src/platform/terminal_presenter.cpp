// The presenter: one update's bytes from the renderer, and the bell after
// them. Owns no state of its own; the TerminalPresenter is its caller's.
#include "platform/terminal_presenter.h"

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(52);

void ForgetPresented(TerminalPresenter& presenter, std::uint8_t columns, std::uint8_t rows) {
  ForgetShownScreen(presenter.shown, columns, rows);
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
  std::string bytes = RenderUpdate(presenter.shown, wanted, caps);
  if (presenter.bell_pending) {
    // An entry without bel still has a terminal that rings on BEL.
    bytes += caps.Has(CapBell) ? caps[CapBell] : std::string("\a");
    presenter.bell_pending = false;
  }
  return bytes;
}
