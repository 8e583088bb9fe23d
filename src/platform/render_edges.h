// The bytes at the edges of a terminal session, around the updates: the
// start, the notice that stands alone on the screen, the finish, and the
// leaving that puts the cursor below the picture. Pure. Positions are
// 0-based.
#pragma once

#include <string>
#include <string_view>

#include "platform/render_screens.h"
#include "platform/terminal_caps.h"

// The bytes that show text (printable ASCII) alone on a terminal of columns
// x rows, whatever it showed: in default colours on the first row, cut to
// the width (the bottom-right cell of a terminal with auto-margins is never
// written), every other row erased one by one, the cursor hidden at the
// start of the second row (of the first on a terminal of one row).
std::string RenderNotice(const std::string& text, int columns, int rows, const TerminalCaps& caps);

// Sent once before the first update: auto-margins off, so that no glyph can
// make the terminal scroll, and the line-drawing set made ready (enacs)
// where the charset draws glyphs in it. Every update ends in the normal set.
std::string RenderStart(const TerminalCaps& caps);

// Sent after the last update: default colours, a visible cursor, auto-margins
// on, the normal set where the charset uses the line-drawing one.
std::string RenderFinish(const TerminalCaps& caps);

// RenderFinish after an update that left the terminal as shown says: the
// cursor is not shown again where it is known to be visible.
std::string RenderFinish(const TerminalCaps& caps, const ShownScreen& shown);

// Sent once the terminal is given back: last_words (plain text, each line
// ended by CR LF, such as the run-time error report) at the cursor of
// shown, then the cursor to column 0 of the first row below the picture
// (every row holding more than blanks in the start colours), below
// last_words and not above the cursor; where that row is past the last,
// a line feed at the bottom scrolls the picture up once to make it.
std::string RenderLeave(const ShownScreen& shown, std::string_view last_words,
                        const TerminalCaps& caps);
