// The picture as a Windows console holds it: each PC cell as a console
// cell (UTF-16 glyph and attribute, the layout of CHAR_INFO), the smallest
// rectangle that changed since the last update, and the lowest row the
// picture uses. Pure, and free of <windows.h>. Positions are 0-based.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"

// One CHAR_INFO: the glyph as its UTF-16 character and the console attribute.
struct ConsoleCell {
  char16_t character = u' ';
  std::uint16_t attribute = 0x07;
  bool operator==(const ConsoleCell&) const = default;
};

// A rectangle of cells, its corners included, as SMALL_RECT has it.
struct CellRectangle {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const CellRectangle&) const = default;
};

// The console cell that shows cell: its code page 437 glyph, its attribute.
ConsoleCell ConsoleCellOf(Cell cell);

// The smallest rectangle of the first columns x rows cells of a picture
// stride cells wide that holds every cell where wanted differs from shown
// (which is columns x rows); all of them when shown is empty (not known);
// none when nothing changed.
std::optional<CellRectangle> ChangedRectangle(const std::vector<Cell>& shown, const Cell* wanted,
                                              int stride, int columns, int rows);

// The console cells of rectangle of a picture stride cells wide, row by row.
std::vector<ConsoleCell> RectangleCells(const Cell* picture, int stride,
                                        const CellRectangle& rectangle);

// One WriteConsoleOutputW call: a rectangle and its cells, row by row.
struct ConsoleWrite {
  CellRectangle rectangle;
  std::vector<ConsoleCell> cells;
  bool operator==(const ConsoleWrite&) const = default;
};

// The writes that put rectangle of a picture stride cells wide on a
// console, in order: one for all of it, unless it holds light grey on a
// coloured background. Wine's console, which draws on a Unix terminal,
// sends a light grey foreground as a reset of every colour and then leaves
// out the background when the cell before it had the same one; such a run
// of cells is written on its own, its first cell first in light grey on
// black, so that the background is sent again.
std::vector<ConsoleWrite> ConsoleWrites(const Cell* picture, int stride,
                                        const CellRectangle& rectangle);

// The lowest row of cells (columns x rows) that shows more than blanks on
// the start colours' black background; -1 when there is none.
int LowestPictureRow(const std::vector<Cell>& cells, int columns, int rows);

// The code page 437 byte a console shows as character (what was on the
// console before the program), '?' for a glyph the code page lacks.
std::uint8_t Cp437FromConsoleGlyph(char16_t character);
