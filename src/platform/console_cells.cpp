// Console cells from the picture: glyph and attribute for each cell, the
// rectangle an update must write, and where the picture ends at the stop.
#include "platform/console_cells.h"

#include <algorithm>

#include "platform/cp437.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(91);

namespace {

// Blanks in every code page 437 form: they show only their background.
bool IsBlank(std::uint8_t character) {
  return character == 0 || character == ' ' || character == 0xFF;
}

constexpr std::uint16_t kLightGreyOnBlack = 0x07;

// Light grey on another background than black: the cells wine's console
// may show on the terminal's own background.
bool GreyOnColour(std::uint16_t attribute) {
  return (attribute & 0x0F) == 0x07 && (attribute & 0x70) != 0;
}

}  // namespace

ConsoleCell ConsoleCellOf(Cell cell) {
  // The console has no blink: its bit 7 would make a bright background,
  // which the PC shows only with blink switched off. The PC's default
  // (blink, dark background) is kept, without the blinking.
  return ConsoleCell{static_cast<char16_t>(Cp437CodePoint(cell.character)),
                     static_cast<std::uint16_t>(cell.attribute & 0x7F)};
}

std::optional<CellRectangle> ChangedRectangle(const std::vector<Cell>& shown, const Cell* wanted,
                                              int stride, int columns, int rows) {
  if (columns <= 0 || rows <= 0) return std::nullopt;
  if (shown.size() != static_cast<std::size_t>(columns) * rows) {
    return CellRectangle{0, 0, columns - 1, rows - 1};
  }
  std::optional<CellRectangle> changed;
  for (int row = 0; row < rows; ++row) {
    const Cell* wanted_row = wanted + static_cast<std::size_t>(row) * stride;
    const Cell* shown_row = shown.data() + static_cast<std::size_t>(row) * columns;
    int first = 0;
    while (first < columns && wanted_row[first] == shown_row[first]) ++first;
    if (first == columns) continue;
    int last = columns - 1;
    while (wanted_row[last] == shown_row[last]) --last;
    if (!changed) {
      changed = CellRectangle{first, row, last, row};
    } else {
      changed->left = std::min(changed->left, first);
      changed->right = std::max(changed->right, last);
      changed->bottom = row;
    }
  }
  return changed;
}

std::vector<ConsoleCell> RectangleCells(const Cell* picture, int stride,
                                        const CellRectangle& rectangle) {
  std::vector<ConsoleCell> cells;
  cells.reserve(static_cast<std::size_t>(rectangle.right - rectangle.left + 1) *
                (rectangle.bottom - rectangle.top + 1));
  for (int row = rectangle.top; row <= rectangle.bottom; ++row) {
    for (int column = rectangle.left; column <= rectangle.right; ++column) {
      cells.push_back(ConsoleCellOf(picture[static_cast<std::size_t>(row) * stride + column]));
    }
  }
  return cells;
}

std::vector<ConsoleWrite> ConsoleWrites(const Cell* picture, int stride,
                                        const CellRectangle& rectangle) {
  const std::vector<ConsoleCell> cells = RectangleCells(picture, stride, rectangle);
  const int width = rectangle.right - rectangle.left + 1;
  // Where a run of light grey on a colour starts: each run is written alone.
  auto run_starts = [&](int row, int column) {
    const ConsoleCell& cell = cells[static_cast<std::size_t>(row) * width + column];
    if (!GreyOnColour(cell.attribute)) return false;
    return column == 0 ||
           cells[static_cast<std::size_t>(row) * width + column - 1].attribute != cell.attribute;
  };
  bool any_run = false;
  for (int row = 0; row <= rectangle.bottom - rectangle.top && !any_run; ++row) {
    for (int column = 0; column < width && !any_run; ++column) any_run = run_starts(row, column);
  }
  if (!any_run) return {ConsoleWrite{rectangle, cells}};

  std::vector<ConsoleWrite> writes;
  for (int row = 0; row <= rectangle.bottom - rectangle.top; ++row) {
    const int top = rectangle.top + row;
    int first = 0;
    while (first < width) {
      int end = first + 1;
      while (end < width && !run_starts(row, end)) ++end;
      const auto from = cells.begin() + static_cast<std::ptrdiff_t>(row) * width;
      if (run_starts(row, first)) {
        ConsoleCell reset = from[first];
        reset.attribute = kLightGreyOnBlack;
        const int column = rectangle.left + first;
        writes.push_back({CellRectangle{column, top, column, top}, {reset}});
      }
      writes.push_back({CellRectangle{rectangle.left + first, top, rectangle.left + end - 1, top},
                        std::vector<ConsoleCell>(from + first, from + end)});
      first = end;
    }
  }
  return writes;
}

int LowestPictureRow(const std::vector<Cell>& cells, int columns, int rows) {
  if (cells.size() != static_cast<std::size_t>(columns) * rows) return rows - 1;
  for (int row = rows - 1; row >= 0; --row) {
    for (int column = 0; column < columns; ++column) {
      const Cell cell = cells[static_cast<std::size_t>(row) * columns + column];
      if (!IsBlank(cell.character) || (cell.attribute & 0x70) != 0) return row;
    }
  }
  return -1;
}

std::uint8_t Cp437FromConsoleGlyph(char16_t character) {
  if (character == 0) return ' ';
  if (const std::optional<std::uint8_t> byte = Cp437FromCodePoint(character)) return *byte;
  // The glyphs of the control bytes, which typed input must not give.
  for (int byte = 1; byte < 0x20; ++byte) {
    if (Cp437CodePoint(static_cast<std::uint8_t>(byte)) == character)
      return static_cast<std::uint8_t>(byte);
  }
  if (Cp437CodePoint(0x7F) == character) return 0x7F;
  return '?';
}
