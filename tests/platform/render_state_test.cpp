// The scans over runs of equal cells that the renderer's passes share:
// they compare four cells at a time, so the cases put the run's end at each
// place within a group of four and at the ends of the range.
#include "platform/render_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Cells from text, one a character; 'B' is a blank in blue, which differs
// from ' ' only in its attribute.
std::vector<Cell> CellsOf(const std::string& text) {
  std::vector<Cell> cells;
  for (const char c : text) {
    cells.push_back(c == 'B' ? Cell{' ', 0x17} : Cell{static_cast<std::uint8_t>(c), 0x07});
  }
  return cells;
}

TEST(RenderState, RunsOfEqualCellsEndWhereTheCellsDo) {
  struct Case {
    const char* label;
    std::string text;
    int begin;
    int end;
    int run_end;    // RunEnd(begin, end)
    int run_start;  // RunStart(begin, end)
  };
  const Case cases[] = {
      {"one cell", "a", 0, 1, 1, 0},
      {"all one run", "aaaaaaaaaaa", 0, 11, 11, 0},
      {"a run of four exactly", "aaaab", 0, 5, 4, 4},
      {"breaks in the first group", "aabaaaaaaab", 0, 11, 2, 10},
      {"breaks in the second group", "aaaaaabaaaa", 0, 11, 6, 7},
      {"breaks on a group's last cell", "aaaaaaaabaaa", 0, 12, 8, 9},
      {"another attribute breaks it", "    B    ", 0, 9, 4, 5},
      {"stops at end, not past it", "aaaaaaaaaa", 0, 6, 6, 0},
      {"starts at begin, not before it", "aaaaaaaaaa", 3, 10, 10, 3},
      {"a range within", "xxaaaaaaayy", 2, 9, 9, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<Cell> cells = CellsOf(c.text);
    EXPECT_EQ(RunEnd(cells.data(), c.begin, c.end), c.run_end);
    EXPECT_EQ(RunStart(cells.data(), c.begin, c.end), c.run_start);
  }
}

// FillCells doubles what it has filled; every count comes out whole, and
// nothing past it is touched.
TEST(RenderState, FillingCellsFillsThemAllAndNoMore) {
  for (const std::size_t count : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 2000u}) {
    SCOPED_TRACE(count);
    std::vector<Cell> cells(count + 1, Cell{'x', 0x4E});
    FillCells(cells.data(), count, Cell{' ', 0x17});
    for (std::size_t index = 0; index < count; ++index) {
      ASSERT_EQ(cells[index], (Cell{' ', 0x17})) << index;
    }
    EXPECT_EQ(cells[count], (Cell{'x', 0x4E}));
  }
}

}  // namespace
