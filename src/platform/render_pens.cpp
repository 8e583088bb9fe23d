// Pen changes, and the one choice among them the renderer weighs: a blank
// written with its background alone.
#include "platform/render_pens.h"

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(76);

std::string PenChangeFrom(const TerminalCaps& caps, bool known, TerminalPen current,
                          const TerminalPen& target, TerminalPen& result) {
  std::string out;
  // sgr0 is also the way back to the terminal's default colours: entries
  // have it more often than op, and it is seldom longer.
  const bool reset = !known || (current.bold && !target.bold) || (current.blink && !target.blink) ||
                     (current.reverse && !target.reverse) ||
                     (target.foreground < 0 && current.foreground >= 0) ||
                     (target.background < 0 && current.background >= 0);
  if (reset) {
    out += caps[CapExitAttributes];
    current = TerminalPen{};
  }
  if (target.bold && !current.bold) out += caps[CapBold];
  if (target.blink && !current.blink) out += caps[CapBlink];
  if (target.reverse && !current.reverse) out += caps[CapReverse];
  if (target.foreground >= 0 && target.foreground != current.foreground) {
    out += caps.Expand(CapForeground, target.foreground);
  }
  if (target.background >= 0 && target.background != current.background) {
    out += caps.Expand(CapBackground, target.background);
  }
  result = target;
  return out;
}

std::string PenChange(const RenderState& state, const TerminalPen& target, TerminalPen& result) {
  return PenChangeFrom(state.caps, state.shown.pen_known, state.shown.pen, target, result);
}

std::string ErasePenChange(const RenderState& state, const TerminalPen& target,
                           TerminalPen& result) {
  const ShownScreen& shown = state.shown;
  const TerminalCaps& caps = state.caps;
  if (shown.pen_known && !shown.pen.reverse) {
    result = shown.pen;
    result.background = target.background;
    if (shown.pen.background == target.background) return "";
    if (target.background >= 0) return caps.Expand(CapBackground, target.background);
  }
  TerminalPen plain = target;
  plain.bold = plain.blink = plain.reverse = false;
  plain.foreground = -1;
  std::string out = caps[CapExitAttributes];
  if (target.background >= 0) out += caps.Expand(CapBackground, target.background);
  result = plain;
  return out;
}

// A blank shows only the background, so changing that alone may do, and
// keeps bold, which only sgr0 could end; it is taken unless the next glyph
// to be written would then cost more than it saved.
std::string WritePenChange(const RenderState& state, int index, TerminalPen& result) {
  const ShownScreen& shown = state.shown;
  const TerminalCaps& caps = state.caps;
  const Cell cell = state.wanted.cells[index];
  const TerminalPen& pen = state.PenOf(cell);
  const std::string full = PenChange(state, pen, result);
  if (!IsBlank(cell.character) || (shown.pen_known && shown.pen.reverse) || pen.reverse) {
    return full;
  }
  TerminalPen kept;
  const std::string background = ErasePenChange(state, pen, kept);
  if (background.size() >= full.size()) return full;
  std::size_t after_full = 0;
  std::size_t after_kept = 0;
  for (int next = state.NextDiffering(index); next >= 0; next = state.NextDiffering(next)) {
    const Cell glyph = state.wanted.cells[next];
    if (IsBlank(glyph.character)) continue;
    const TerminalPen& glyph_pen = state.PenOf(glyph);
    TerminalPen unused;
    if (!(result == glyph_pen)) {
      after_full = PenChangeFrom(caps, true, result, glyph_pen, unused).size();
    }
    if (!(kept == glyph_pen)) {
      after_kept = PenChangeFrom(caps, true, kept, glyph_pen, unused).size();
    }
    break;
  }
  if (background.size() + after_kept >= full.size() + after_full) return full;
  result = kept;
  return background;
}

// sgr0 often leaves the line-drawing set too (xterm's designates ASCII,
// linux's is followed by SI): where it holds rmacs the set is the normal
// one after it, else it is not known.
GlyphSet SetAfterPenChange(const RenderState& state, const std::string& change) {
  const TerminalCaps& caps = state.caps;
  const std::string& reset = caps[CapExitAttributes];
  if (state.charset.uses_alternate && state.set != GlyphSet::Normal && !reset.empty() &&
      change.starts_with(reset)) {
    return reset.find(caps[CapExitAcs]) != std::string::npos ? GlyphSet::Normal : GlyphSet::Unknown;
  }
  return state.set;
}
