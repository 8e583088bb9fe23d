// The bytes at the edges of a session, around the updates: each goes out
// once, from what the entry has, without the weighing an update does.
#include "platform/render_edges.h"

#include <algorithm>
#include <array>

#include "platform/render_state.h"
#include "platform/terminal_charset.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(78);

std::string RenderNotice(const std::string& text, int columns, int rows, const TerminalCaps& caps) {
  if (columns <= 0 || rows <= 0) return "";
  // Rows past what the picture could ever have used need no erasing.
  if (rows > 255) rows = 255;
  std::string out = caps[CapExitAttributes];
  for (int row = 0; row < rows; ++row) {
    // A terminal with auto-margins may scroll on its bottom-right cell.
    const int room = row == rows - 1 && caps.wraps_at_margin ? columns - 1 : columns;
    out += caps.Expand(CapCursorAddress, row, 0);
    const int shown = row == 0 ? std::min(room, static_cast<int>(text.size())) : 0;
    out.append(text, 0, static_cast<std::size_t>(shown));
    // A full row is left alone: an erase in a pending wrap would take its
    // last glyph.
    if (shown >= room) continue;
    if (caps.Has(CapClearToEol)) {
      out += caps[CapClearToEol];
    } else if (caps.Has(CapEraseChars)) {
      out += caps.Expand(CapEraseChars, room - shown);
    } else {
      out.append(static_cast<std::size_t>(room - shown), ' ');
    }
  }
  out += caps.Expand(CapCursorAddress, rows > 1 ? 1 : 0, 0);
  out += caps[CapCursorInvisible];
  return out;
}

std::string RenderStart(const TerminalCaps& caps) {
  std::string out = caps[CapMarginsOff];
  if (caps.Charset().uses_alternate) out += caps[CapEnableAcs];
  return out;
}

std::string RenderFinish(const TerminalCaps& caps) {
  ShownScreen unknown;
  return RenderFinish(caps, unknown);
}

std::string RenderFinish(const TerminalCaps& caps, const ShownScreen& shown) {
  std::string out = caps[CapExitAttributes];
  if (!shown.visibility_known || !shown.cursor_visible) out += caps[CapCursorNormal];
  if (caps.Has(CapMarginsOff)) out += caps[CapMarginsOn];
  if (caps.Charset().uses_alternate) out += caps[CapExitAcs];
  return out;
}

namespace {

// The lowest row of shown that holds more than blanks in the start colours;
// -1 when there is none. An unknown screen may hold anything anywhere.
int LowestPictureRow(const ShownScreen& shown, const TerminalCaps& caps) {
  if (!shown.cells_known || shown.cells.size() != std::size_t{shown.columns} * shown.rows) {
    return shown.rows - 1;
  }
  const std::array<BlankLook, 256>& looks = caps.BlankLooks();
  const BlankLook empty = looks[kStartAttribute];
  for (int row = shown.rows - 1; row >= 0; --row) {
    for (int column = 0; column < shown.columns; ++column) {
      const Cell cell = shown.cells[static_cast<std::size_t>(row) * shown.columns + column];
      if (!IsBlank(cell.character) || !(looks[cell.attribute] == empty)) return row;
    }
  }
  return -1;
}

}  // namespace

namespace {

// Where the cursor of a terminal of columns x rows stands while text is
// written, and the lowest row holding the picture or the text so far.
struct LeavingCursor {
  int columns = 0;
  int rows = 0;
  int row = 0;
  int column = 0;
  bool wrap_pending = false;
  int lowest = -1;

  // A line feed on the bottom row moves the whole picture up.
  void Down() {
    if (row + 1 < rows) {
      ++row;
    } else {
      --lowest;
    }
  }

  // One byte of text, as the terminal writes it with the margins its entry
  // gives; a UTF-8 continuation byte moves nothing.
  void Write(char byte, const TerminalCaps& caps) {
    if (byte == '\r') {
      column = 0;
      wrap_pending = false;
      return;
    }
    if (byte == '\n') {
      Down();
      return;
    }
    if ((static_cast<unsigned char>(byte) & 0xC0) == 0x80) return;
    if (wrap_pending) {
      column = 0;
      Down();
      wrap_pending = false;
    }
    if (row > lowest) lowest = row;
    if (++column < columns) return;
    if (!caps.wraps_at_margin) {
      column = columns - 1;
    } else if (caps.wrap_waits) {
      column = columns - 1;
      wrap_pending = true;
    } else {
      column = 0;
      Down();
    }
  }
};

}  // namespace

std::string RenderLeave(const ShownScreen& shown, std::string_view last_words,
                        const TerminalCaps& caps) {
  const int columns = shown.columns;
  const int rows = shown.rows;
  if (columns == 0 || rows == 0) return std::string(last_words);
  LeavingCursor cursor;
  cursor.columns = columns;
  cursor.rows = rows;
  cursor.row = shown.cursor.row < rows ? shown.cursor.row : rows - 1;
  cursor.column = shown.cursor.column < columns ? shown.cursor.column : columns - 1;
  cursor.lowest = LowestPictureRow(shown, caps);
  for (const char byte : last_words) cursor.Write(byte, caps);
  std::string out(last_words);
  const int row = cursor.row;
  const int target = cursor.lowest + 1 > row ? cursor.lowest + 1 : row;
  if (target == row && cursor.column == 0 && !cursor.wrap_pending) return out;
  if (target < rows) return out + caps.Expand(CapCursorAddress, target, 0);
  // A bare line feed is the scroll forward of every terminal (ind).
  return out + caps.Expand(CapCursorAddress, rows - 1, 0) + "\n";
}
