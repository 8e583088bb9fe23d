// What one render pass knows: its start.
#include "platform/render_state.h"

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(74);

RenderState::RenderState(ShownScreen& shown_screen, const WantedScreen& wanted_screen,
                         const TerminalCaps& terminal)
    : shown(shown_screen),
      wanted(wanted_screen),
      caps(terminal),
      columns(shown_screen.columns),
      rows(shown_screen.rows),
      pens(terminal.Pens()),
      blank_looks(terminal.BlankLooks()),
      charset(terminal.Charset()) {
  const int total = Total();
  // Every update ends in the normal set; one on a terminal whose picture
  // is unknown cannot count on that.
  set = shown.cells_known ? GlyphSet::Normal : GlyphSet::Unknown;
  unknown.assign(total, !shown.cells_known);
  if (!shown.cells_known) {
    shown.cells.assign(total, Cell{});
    shown.cursor_known = false;
    shown.pen_known = false;
    shown.visibility_known = false;
  }
  // The picture ends in a run of blanks of one look (perhaps empty).
  suffix_start = BlankSuffixStart(wanted.cells, total, blank_looks);
}
