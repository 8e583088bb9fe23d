// The console's cells from the picture: glyph and attribute of a cell, the
// rectangle an update writes (the corners of the picture, a change in the
// last cell, a picture wider than the window), and the row the cursor goes
// below at the stop.
#include "platform/console_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<Cell> Blank(int columns, int rows) {
  return std::vector<Cell>(static_cast<std::size_t>(columns) * rows, Cell{' ', 0x07});
}

TEST(ConsoleCellOf, GlyphAsUnicodeAttributeWithoutBlink) {
  struct Case {
    const char* label;
    Cell cell;
    ConsoleCell expected;
  };
  const Case cases[] = {
      {"a letter", {'A', 0x1E}, {u'A', 0x1E}},
      {"byte 0 shows as a blank", {0, 0x07}, {u' ', 0x07}},
      {"a control byte shows its glyph", {0x01, 0x07}, {u'\u263a', 0x07}},
      {"a double frame corner", {0xC9, 0x1F}, {u'\u2554', 0x1F}},
      {"byte 127", {0x7F, 0x07}, {u'\u2302', 0x07}},
      {"the blink bit is dropped", {'*', 0x8E}, {u'*', 0x0E}},
      {"the last byte", {0xFF, 0x70}, {u'\u00a0', 0x70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ConsoleCellOf(c.cell), c.expected);
  }
}

TEST(ChangedRectangle, HoldsEveryChangedCellAndNoMore) {
  constexpr int kColumns = 80;
  constexpr int kRows = 25;
  struct Change {
    int column;
    int row;
  };
  struct Case {
    const char* label;
    std::vector<Change> changes;
    std::optional<CellRectangle> expected;
  };
  const Case cases[] = {
      {"nothing changed", {}, std::nullopt},
      {"one cell", {{5, 3}}, CellRectangle{5, 3, 5, 3}},
      {"the top left cell", {{0, 0}}, CellRectangle{0, 0, 0, 0}},
      {"the bottom right cell", {{79, 24}}, CellRectangle{79, 24, 79, 24}},
      {"two cells of a row", {{10, 7}, {20, 7}}, CellRectangle{10, 7, 20, 7}},
      {"rows apart: their columns joined", {{30, 2}, {4, 9}, {12, 5}}, CellRectangle{4, 2, 30, 9}},
      {"opposite corners: all of it", {{0, 0}, {79, 24}}, CellRectangle{0, 0, 79, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<Cell> shown = Blank(kColumns, kRows);
    std::vector<Cell> wanted = shown;
    for (const Change& change : c.changes) {
      wanted[static_cast<std::size_t>(change.row) * kColumns + change.column].character = 'x';
    }
    EXPECT_EQ(ChangedRectangle(shown, wanted.data(), kColumns, kColumns, kRows), c.expected);
  }
  // An attribute alone is a change.
  const std::vector<Cell> shown = Blank(kColumns, kRows);
  std::vector<Cell> wanted = shown;
  wanted[kColumns + 2].attribute = 0x70;
  EXPECT_EQ(ChangedRectangle(shown, wanted.data(), kColumns, kColumns, kRows),
            (CellRectangle{2, 1, 2, 1}));
  // Not known what the console shows: all of it is written.
  EXPECT_EQ(ChangedRectangle({}, wanted.data(), kColumns, kColumns, kRows),
            (CellRectangle{0, 0, 79, 24}));
}

TEST(ChangedRectangle, OnAWindowSmallerThanThePictureLooksOnlyAtWhatShows) {
  // A picture of 100 x 30 on a window of 80 x 24: a change beyond the
  // window counts for nothing; the rows are read at the picture's width.
  constexpr int kStride = 100;
  std::vector<Cell> picture = Blank(kStride, 30);
  const std::vector<Cell> shown = Blank(80, 24);
  picture[static_cast<std::size_t>(5) * kStride + 90].character = 'x';  // right of the window
  picture[static_cast<std::size_t>(26) * kStride + 3].character = 'x';  // below it
  EXPECT_EQ(ChangedRectangle(shown, picture.data(), kStride, 80, 24), std::nullopt);
  picture[static_cast<std::size_t>(23) * kStride + 79].character = 'y';
  EXPECT_EQ(ChangedRectangle(shown, picture.data(), kStride, 80, 24),
            (CellRectangle{79, 23, 79, 23}));
}

TEST(RectangleCells, TakesTheRectangleRowByRow) {
  constexpr int kStride = 10;
  std::vector<Cell> picture = Blank(kStride, 4);
  const std::string rows[] = {"abcdefghij", "klmnopqrst", "uvwxyz0123", "456789ABCD"};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < kStride; ++column) {
      picture[static_cast<std::size_t>(row) * kStride + column] =
          Cell{static_cast<std::uint8_t>(rows[row][column]), static_cast<std::uint8_t>(row)};
    }
  }
  const std::vector<ConsoleCell> cells =
      RectangleCells(picture.data(), kStride, CellRectangle{8, 1, 9, 3});
  const std::vector<ConsoleCell> expected = {{u's', 1}, {u't', 1}, {u'2', 2},
                                             {u'3', 2}, {u'C', 3}, {u'D', 3}};
  EXPECT_EQ(cells, expected);
}

TEST(ConsoleWrites, WritesGreyOnColourRunsAloneAfterAResetCell) {
  // One row of ten cells: attributes as given, glyphs '0' to '9'.
  auto row_of = [](const std::vector<std::uint8_t>& attributes) {
    std::vector<Cell> cells;
    for (std::size_t at = 0; at < attributes.size(); ++at) {
      cells.push_back(Cell{static_cast<std::uint8_t>('0' + at), attributes[at]});
    }
    return cells;
  };
  // A write of columns first..last of the row, in the picture's colours.
  auto part = [](const std::vector<Cell>& cells, int first, int last) {
    ConsoleWrite write{CellRectangle{first, 0, last, 0}, {}};
    for (int column = first; column <= last; ++column)
      write.cells.push_back(ConsoleCellOf(cells[column]));
    return write;
  };
  // The first cell of a run, alone, in light grey on black.
  auto reset = [](const std::vector<Cell>& cells, int column) {
    return ConsoleWrite{CellRectangle{column, 0, column, 0},
                        {ConsoleCell{static_cast<char16_t>(cells[column].character), 0x07}}};
  };
  struct Case {
    const char* label;
    std::vector<std::uint8_t> attributes;
    std::vector<int> run_starts;  // where a run of light grey on a colour begins
  };
  const Case cases[] = {
      {"no light grey on a colour: one write",
       {0x1F, 0x1F, 0x30, 0x07, 0x07, 0x70, 0x08, 0x4E},
       {}},
      {"a run inside the row", {0x3F, 0x3F, 0x37, 0x37, 0x37, 0x3F, 0x3F, 0x3F}, {2}},
      {"a run at the row's start", {0x37, 0x37, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F}, {0}},
      {"two runs of other backgrounds, side by side",
       {0x3F, 0x37, 0x37, 0x17, 0x17, 0x1F, 0x47, 0x4F},
       {1, 3, 6}},
      {"blink dropped first: 87h is light grey on black",
       {0x3F, 0x87, 0x87, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<Cell> cells = row_of(c.attributes);
    const int last = static_cast<int>(cells.size()) - 1;
    std::vector<ConsoleWrite> expected;
    if (c.run_starts.empty()) {
      expected.push_back(part(cells, 0, last));
    } else {
      int first = 0;
      for (std::size_t at = 0; at <= c.run_starts.size(); ++at) {
        const int end = at < c.run_starts.size() ? c.run_starts[at] : last + 1;
        if (end > first) expected.push_back(part(cells, first, end - 1));
        if (at < c.run_starts.size()) expected.push_back(reset(cells, end));
        first = end;
      }
    }
    EXPECT_EQ(
        ConsoleWrites(cells.data(), static_cast<int>(cells.size()), CellRectangle{0, 0, last, 0}),
        expected);
  }
}

TEST(ConsoleWrites, SplitsOnlyWhenARunIsInTheRectangle) {
  // Rows 0 and 1 of a 4 x 2 picture; row 1 holds light grey on blue.
  const std::vector<Cell> picture = {{'a', 0x1F}, {'b', 0x1F}, {'c', 0x1F}, {'d', 0x1F},
                                     {'e', 0x1F}, {'f', 0x17}, {'g', 0x17}, {'h', 0x1F}};
  // The first row alone: one write.
  EXPECT_EQ(ConsoleWrites(picture.data(), 4, CellRectangle{1, 0, 3, 0}).size(), 1u);
  // Both rows: row by row, the run written after its reset cell.
  const std::vector<ConsoleWrite> writes =
      ConsoleWrites(picture.data(), 4, CellRectangle{0, 0, 3, 1});
  const std::vector<ConsoleWrite> expected = {
      {{0, 0, 3, 0}, {{u'a', 0x1F}, {u'b', 0x1F}, {u'c', 0x1F}, {u'd', 0x1F}}},
      {{0, 1, 0, 1}, {{u'e', 0x1F}}},
      {{1, 1, 1, 1}, {{u'f', 0x07}}},
      {{1, 1, 3, 1}, {{u'f', 0x17}, {u'g', 0x17}, {u'h', 0x1F}}},
  };
  EXPECT_EQ(writes, expected);
}

TEST(LowestPictureRow, IsTheLastRowWithMoreThanBlanksOnBlack) {
  struct Case {
    const char* label;
    int row;
    Cell cell;
    int expected;
  };
  const Case cases[] = {
      {"all blank", 0, {' ', 0x07}, -1},
      {"a letter", 10, {'A', 0x07}, 10},
      {"a blank on blue", 20, {' ', 0x17}, 20},
      {"a blank in another foreground", 20, {' ', 0x0F}, -1},
      {"byte 0 is a blank", 20, {0, 0x07}, -1},
      {"byte FFh is a blank", 20, {0xFF, 0x02}, -1},
      {"the bottom row", 24, {'.', 0x07}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Cell> cells = Blank(80, 25);
    cells[static_cast<std::size_t>(c.row) * 80 + 7] = c.cell;
    EXPECT_EQ(LowestPictureRow(cells, 80, 25), c.expected);
  }
}

TEST(Cp437FromConsoleGlyph, ReadsBackWhatTheConsoleShows) {
  struct Case {
    const char* label;
    char16_t glyph;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"a blank is a blank, not byte 0", u' ', ' '},
      {"an empty cell", 0, ' '},
      {"a letter", u'q', 'q'},
      {"a frame corner", u'\u2554', 0xC9},
      {"a smiley", u'\u263a', 0x01},
      {"the house", u'\u2302', 0x7F},
      {"beyond the code page", u'\u20ac', '?'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Cp437FromConsoleGlyph(c.glyph), c.expected);
  }
}

}  // namespace
