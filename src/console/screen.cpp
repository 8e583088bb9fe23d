// The character screen: attribute arithmetic, the text window and cursor,
// output with wrapping and scrolling kept inside the window, all on the
// picture itself. Owns the console state, ScreenState and Video, which the
// platform only reads when it presents.
#include "console/screen.h"

#include <algorithm>

#include "platform/platform.h"
#include "text/control_bytes.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(9);

ScreenState Screen;
VideoCells Video;
std::uint8_t CurrentAttribute = 0x07;
std::uint16_t WindowTopLeft = 0;
std::uint16_t WindowBottomRight = (24 << 8) | 79;
bool PictureShown = true;
bool TranscribeText = true;

namespace {

// The stored window corners, unpacked. Plain ints so that stepping past an
// edge is a comparison, not an 8-bit wrap.
struct WindowEdges {
  int left, top, right, bottom;
};

WindowEdges CurrentWindow() {
  return {WindowTopLeft & 0xFF, WindowTopLeft >> 8, WindowBottomRight & 0xFF,
          WindowBottomRight >> 8};
}

// The cursor while output is placed; written back once per character or run.
struct CursorSpot {
  int column, row;
};

void StoreCharacter(CursorSpot spot, std::uint8_t character) {
  Cell* cell = ScreenCell(spot.column, spot.row);
  if (cell == nullptr) return;  // a cursor parked off the screen writes nothing
  *cell = Cell{character, CurrentAttribute};
}

void AdvanceRow(CursorSpot& spot, const WindowEdges& window) {
  if (spot.row + 1 <= window.bottom) {
    ++spot.row;
    return;
  }
  ScrollWindowUp(1);
}

// A character stored at spot as its glyph; the cursor steps on, wrapping and
// scrolling inside the window.
void PlaceGlyph(CursorSpot& spot, std::uint8_t character) {
  const WindowEdges window = CurrentWindow();
  StoreCharacter(spot, character);
  ++spot.column;
  if (spot.column > window.right) {
    spot.column = window.left;
    AdvanceRow(spot, window);
  }
}

// One character of output at spot, as the table of control bytes says,
// already transcribed. Returns false for BEL, which leaves the cursor as it
// was.
bool PlaceTranscribed(CursorSpot& spot, std::uint8_t character) {
  const WindowEdges window = CurrentWindow();
  switch (character) {
    case kCarriageReturn: spot.column = window.left; return true;
    case kLineFeed: AdvanceRow(spot, window); return true;
    case kBackspace:
      // Nothing is erased, and BS never climbs back to the row above.
      if (spot.column != window.left) --spot.column;
      return true;
    case kBell: ActivePlatform->Beep(); return false;
    default: PlaceGlyph(spot, character); return true;
  }
}

bool PlaceCharacter(CursorSpot& spot, std::uint8_t character) {
  if (TranscribeText) ActivePlatform->Transcribe(&character, 1, false);
  return PlaceTranscribed(spot, character);
}

CursorSpot ReadCursor() { return {Video.cursor.column, Video.cursor.row}; }

void SetCursor(CursorSpot spot) {
  Video.cursor = {static_cast<std::uint8_t>(spot.column), static_cast<std::uint8_t>(spot.row)};
}

void CursorToWindowTopLeft() {
  const WindowEdges window = CurrentWindow();
  SetCursor({window.left, window.top});
}

}  // namespace

void SizeVideo(std::uint8_t columns, std::uint8_t rows) {
  Video.columns = columns;
  Video.rows = rows;
  Video.cells.assign(static_cast<std::size_t>(columns) * rows, Cell{});
  Video.cursor = CellPosition{};
  Video.shape = CursorShape{};
}

Cell* ScreenCell(int column, int row) {
  if (!PictureShown) return nullptr;
  if (column < 0 || row < 0 || column >= Screen.ScreenColumns || row >= Screen.ScreenRows) {
    return nullptr;
  }
  return Video.cells.data() + row * Screen.ScreenColumns + column;
}

void ScrollWindowUp(std::uint8_t lines) {
  if (!PictureShown) return;
  const WindowEdges window = CurrentWindow();
  const int height = window.bottom - window.top + 1;
  // As with the BIOS scroll, 0 lines (or a whole window's worth) blanks it all.
  const int shift = (lines == 0 || lines >= height) ? height : lines;
  const Cell blank{' ', CurrentAttribute};
  // Only the part of the window that lies on the screen is touched, a row
  // at a time; a row comes from shift rows below, or is blank where that
  // row is past the window or the screen.
  const int columns = Screen.ScreenColumns;
  const int left = std::max(window.left, 0);
  const int right = std::min(window.right, columns - 1);
  const int bottom = std::min(window.bottom, Screen.ScreenRows - 1);
  if (left > right) return;
  const std::size_t width = static_cast<std::size_t>(right - left + 1);
  Cell* grid = Video.cells.data();
  const Cell* blank_row = nullptr;  // the first row blanked, copied onto the others
  for (int row = std::max(window.top, 0); row <= bottom; ++row) {
    Cell* target = grid + row * columns + left;
    const int source_row = row + shift;
    if (source_row <= bottom) {
      std::copy_n(grid + source_row * columns + left, width, target);
    } else if (blank_row != nullptr) {
      std::copy_n(blank_row, width, target);
    } else {
      std::fill_n(target, width, blank);
      blank_row = target;
    }
  }
}

bool IsColourDisplay() {
  switch (Screen.ModeNumber) {
    case 0:
    case 2: return false;
    case 7: return Screen.HerculesCard == HerculesInColor;
    default: return true;
  }
}

void SetForeground(std::uint8_t colour) {
  // A colour of 16 or more means that colour mod 16, blinking.
  const std::uint8_t value = (colour & 0xF0) != 0 ? ((colour & 0x0F) | 0x80) : colour;
  CurrentAttribute = (CurrentAttribute & 0x70) | value;
}

void SetBackground(std::uint8_t colour) {
  CurrentAttribute = (CurrentAttribute & 0x8F) | ((colour & 0x07) << 4);
}

void SetWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
  const bool columns_fit = 1 <= left && left <= right && right <= Screen.ScreenColumns;
  const bool rows_fit = 1 <= top && top <= bottom && bottom <= Screen.ScreenRows;
  if (!columns_fit || !rows_fit) return;
  WindowTopLeft = static_cast<std::uint16_t>(((top - 1) << 8) | (left - 1));
  WindowBottomRight = static_cast<std::uint16_t>(((bottom - 1) << 8) | (right - 1));
  CursorToWindowTopLeft();
}

void MoveCursor(std::uint8_t column, std::uint8_t row) {
  const WindowEdges window = CurrentWindow();
  if (column < 1 || row < 1) return;
  // Plain int sums: a position that would wrap in 8 bits lands beyond the
  // window (whose edges are below 255) and is refused like any other.
  const int screen_column = window.left + column - 1;
  const int screen_row = window.top + row - 1;
  if (screen_column > window.right || screen_row > window.bottom) return;
  SetCursor({screen_column, screen_row});
}

void MoveCursorAbsolute(std::uint8_t column, std::uint8_t row) { SetCursor({column - 1, row - 1}); }

void ClearWindow() {
  ScrollWindowUp(0);
  CursorToWindowTopLeft();
}

void ShowPictureNow() { ActivePlatform->Present(); }

void ShowCursor() {
  if (Screen.TallFont) {
    SetCursorShape(5, 7);
  } else if (Screen.ModeNumber == 7) {
    SetCursorShape(11, 12);
  } else {
    SetCursorShape(6, 7);
  }
}

void HideCursor() { SetCursorShape(0x20, 0); }

void SetCursorShape(std::uint8_t start, std::uint8_t end) { Video.shape = {start, end}; }

void ConsoleWriteRun(const std::uint8_t* characters, std::uint16_t count) {
  if (count == 0) return;
  // The run writer: the cursor is read once and set once for the run; the
  // picture is the one ConsoleWriteChar gives character by character.
  // The transcript takes the run in one call.
  if (TranscribeText) ActivePlatform->Transcribe(characters, count, false);
  // Unseen, the cells and the cursor would be work for no one: a batch run's
  // every area prompt would be placed, wrapped and scrolled for nothing.
  if (!PictureShown) return;
  CursorSpot spot = ReadCursor();
  for (std::uint16_t index = 0; index < count; ++index) PlaceTranscribed(spot, characters[index]);
  SetCursor(spot);
}

void ConsoleWriteChar(std::uint8_t character) {
  if (!PictureShown) {
    if (TranscribeText) ActivePlatform->Transcribe(&character, 1, false);
    return;
  }
  CursorSpot spot = ReadCursor();
  if (PlaceCharacter(spot, character)) SetCursor(spot);
}

void TranscribeOnly(const std::uint8_t* characters, std::uint16_t count, bool glyph) {
  if (TranscribeText) ActivePlatform->Transcribe(characters, count, glyph);
}

void ConsoleWriteGlyph(std::uint8_t character) {
  if (TranscribeText) ActivePlatform->Transcribe(&character, 1, true);
  if (!PictureShown) return;
  CursorSpot spot = ReadCursor();
  PlaceGlyph(spot, character);
  SetCursor(spot);
}
