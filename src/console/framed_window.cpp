// Framed windows: the window stack of heap SavedWindow records, the frame
// styles, and the open and close that save and restore the covered cells and
// the console state. Owns WindowStackTop and WindowStackUsed.
#include "console/framed_window.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "console/screen.h"
#include "text/program_stop.h"
#include "text/text_file.h"

const NumberedSourceFile ThisFile(13);

SavedWindow* WindowStackTop = nullptr;
bool WindowStackUsed = false;

namespace {

// Positions within a row of the frame style table.
enum FramePart : std::uint8_t {
  Horizontal = 0,
  Vertical = 1,
  TopLeft = 2,
  TopRight = 3,
  BottomLeft = 4,
  BottomRight = 5,
};

// Eleven code page 437 characters per style: horizontal, vertical, the four
// corners, then the top, bottom, left and right junctions and the cross.
// Only the first six are drawn.
constexpr std::uint8_t FrameStyleTable[5][11] = {
    {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0xC2, 0xC1, 0xC3, 0xB4, 0xC5},  // 1 single lines
    {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC, 0xCB, 0xCA, 0xCC, 0xB9, 0xCE},  // 2 double lines
    {0xCD, 0xB3, 0xD5, 0xB8, 0xD4, 0xBE, 0xD1, 0xCF, 0xC6, 0xB5, 0xD8},  // 3 double horizontal
    {0xC4, 0xBA, 0xD6, 0xB7, 0xD3, 0xBD, 0xD2, 0xD0, 0xC7, 0xB6, 0xD7},  // 4 double vertical
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // 5 blank
};

constexpr int kStyleCount = 5;

int RectangleWidth(const SavedWindow& window) {
  return window.right >= window.left ? window.right - window.left + 1 : 0;
}

int RectangleHeight(const SavedWindow& window) {
  return window.bottom >= window.top ? window.bottom - window.top + 1 : 0;
}

enum class CopyDirection { ScreenToBuffer, BufferToScreen };

// Copies the record's rectangle row by row. Cells off the screen are
// skipped, so a rectangle reaching past the grid cannot touch other memory.
void CopyRows(SavedWindow& window, CopyDirection direction) {
  const int width = RectangleWidth(window);
  const int height = RectangleHeight(window);
  // The columns of the rectangle that lie on the screen, the same on every
  // row: each row's part is copied at once.
  const int first = std::max(0, 1 - window.left);
  const int end = std::min(width, Screen.ScreenColumns - (window.left - 1));
  if (first >= end) return;
  const auto count = static_cast<std::size_t>(end - first);
  for (int row = 0; row < height; ++row) {
    Cell* screen = ScreenCell(window.left - 1 + first, window.top - 1 + row);
    if (screen == nullptr) continue;  // a row off the screen
    Cell* saved = window.saved_cells + row * width + first;
    if (direction == CopyDirection::ScreenToBuffer) {
      std::copy_n(screen, count, saved);
    } else {
      std::copy_n(saved, count, screen);
    }
  }
}

// Runs of equal cells go straight into the grid; they move no cursor.
void PaintHorizontalRun(std::uint8_t character, int column, int row, int count) {
  for (int step = 0; step < count; ++step) {
    if (Cell* cell = ScreenCell(column - 1 + step, row - 1)) {
      *cell = Cell{character, CurrentAttribute};
    }
  }
}

void PaintVerticalRun(std::uint8_t character, int column, int row, int count) {
  for (int step = 0; step < count; ++step) {
    if (Cell* cell = ScreenCell(column - 1, row - 1 + step)) {
      *cell = Cell{character, CurrentAttribute};
    }
  }
}

std::uint8_t Low(std::int16_t value) { return static_cast<std::uint8_t>(value); }

void SaveWindowArea(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  SavedWindow* window = new (std::nothrow) SavedWindow;
  if (window == nullptr) StopOnError(203);
  window->left = Low(left);
  window->top = Low(top);
  window->right = Low(right);
  window->bottom = Low(bottom);

  const std::size_t cell_count =
      static_cast<std::size_t>(RectangleWidth(*window)) * RectangleHeight(*window);
  window->saved_cells = new (std::nothrow) Cell[cell_count];
  if (window->saved_cells == nullptr) {
    delete window;
    StopOnError(203);
  }

  window->below = WindowStackUsed ? WindowStackTop : nullptr;
  WindowStackUsed = true;
  CopyRows(*window, CopyDirection::ScreenToBuffer);

  window->previous_top_left = WindowTopLeft;
  window->previous_bottom_right = WindowBottomRight;
  window->previous_attribute = CurrentAttribute;
  const CellPosition cursor = Video.cursor;
  window->previous_cursor = static_cast<std::uint16_t>((cursor.row << 8) | cursor.column);
  const CursorShape shape = Video.shape;
  window->previous_shape = static_cast<std::uint16_t>((shape.start << 8) | shape.end);

  WindowStackTop = window;
}

void WriteFrameCorner(std::uint8_t character) {
  const Untranscribed drawing;
  WriteChar(ConsoleOutput, character);
  CheckIo();
}

void DrawWindowFrame(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                     std::uint8_t foreground, std::uint8_t background, std::int8_t style) {
  if (Screen.ModeNumber == 7) {
    foreground = 7;
    background = 0;
  }
  SetForeground(foreground);
  SetBackground(background);
  SetWindow(1, 1, Screen.ScreenColumns, Screen.ScreenRows);

  if (style > 0) {
    // Styles beyond the table draw a blank border, as style 5 does.
    const std::uint8_t* frame = FrameStyleTable[(style > kStyleCount ? kStyleCount : style) - 1];
    PaintVerticalRun(frame[Vertical], left, top + 1, bottom - top);
    PaintVerticalRun(frame[Vertical], right, top + 1, bottom - top);
    MoveCursor(Low(left), Low(top));
    PaintHorizontalRun(frame[Horizontal], left, top, right - left);
    PaintHorizontalRun(frame[Horizontal], left, bottom, right - left);
    // Three corners go through the console output; the fourth is painted,
    // since writing the bottom-right screen cell would scroll the screen.
    WriteFrameCorner(frame[TopLeft]);
    MoveCursor(Low(right), Low(top));
    WriteFrameCorner(frame[TopRight]);
    MoveCursor(Low(left), Low(bottom));
    WriteFrameCorner(frame[BottomLeft]);
    PaintHorizontalRun(frame[BottomRight], right, bottom, 1);
    SetWindow(Low(left + 1), Low(top + 1), Low(right - 1), Low(bottom - 1));
  }
  ClearWindow();
}

void ReleaseTopWindow() {
  SavedWindow* window = WindowStackTop;
  if (window->below == nullptr) WindowStackUsed = false;
  WindowStackTop = window->below;
  delete[] window->saved_cells;
  delete window;
}

}  // namespace

void StartWindowStack() {
  // Records left by an earlier run in the same process (a test) are released.
  while (WindowStackUsed) ReleaseTopWindow();
  WindowStackTop = nullptr;
}

void OpenFramedWindow(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                      std::uint8_t foreground, std::uint8_t background, std::int8_t style) {
  SaveWindowArea(left, top, right, bottom);
  DrawWindowFrame(left, top, right, bottom, foreground, background, style);
}

void CloseTopWindow() {
  if (!WindowStackUsed) return;
  SavedWindow& window = *WindowStackTop;
  CopyRows(window, CopyDirection::BufferToScreen);

  // Stored values go back directly: this moves no cursor.
  WindowTopLeft = window.previous_top_left;
  WindowBottomRight = window.previous_bottom_right;
  CurrentAttribute = static_cast<std::uint8_t>(window.previous_attribute);
  Video.cursor = {static_cast<std::uint8_t>(window.previous_cursor & 0xFF),
                  static_cast<std::uint8_t>(window.previous_cursor >> 8)};
  Video.shape = {static_cast<std::uint8_t>(window.previous_shape >> 8),
                 static_cast<std::uint8_t>(window.previous_shape & 0xFF)};
  ReleaseTopWindow();
}
