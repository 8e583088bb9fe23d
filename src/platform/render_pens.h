// Pen changes: the bytes that take the terminal from the pen it draws in to
// the one a cell needs (sgr0, bold, blink, reverse, setaf, setab), and what
// such a change does to the character set. Pure: reads the pass's state,
// changes nothing; result receives the pen the terminal draws in after the
// change.
#pragma once

#include <string>

#include "platform/render_state.h"
#include "platform/terminal_caps.h"

// The change from current (or from an unknown pen, where known is false)
// to target.
std::string PenChangeFrom(const TerminalCaps& caps, bool known, TerminalPen current,
                          const TerminalPen& target, TerminalPen& result);

// The change from the pen state.shown draws in to target.
std::string PenChange(const RenderState& state, const TerminalPen& target, TerminalPen& result);

// The change before an erase to target's blanks: an erase needs only the
// background (and no reverse video).
std::string ErasePenChange(const RenderState& state, const TerminalPen& target,
                           TerminalPen& result);

// The change before the cell at index is written.
std::string WritePenChange(const RenderState& state, int index, TerminalPen& result);

// The set the terminal draws in after change is sent in state.set.
GlyphSet SetAfterPenChange(const RenderState& state, const std::string& change);
