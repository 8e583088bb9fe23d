// The terminal's size against the picture: which keys may be taken while the
// size notice shows, and the presenter's updates as the terminal shrinks
// below the smallest size, grows back, or stays smaller than the grid but
// large enough. Updates are checked on libvterm at the terminal's size.
#include "platform/terminal_size.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/terminal_presenter.h"
#include "support/vterm_emulator.h"

namespace {

TEST(KeyToTake, KeysWaitWhileTheNoticeShowsExceptTheBreak) {
  const Keystroke a{'a', 0x1E};
  const Keystroke enter{'\r', 0x1C};
  const Keystroke up{0, 0x48};
  const Keystroke brk{0, 0};
  struct Case {
    const char* label;
    std::deque<Keystroke> keys;
    bool held;
    int expected;
  };
  const Case cases[] = {
      {"nothing typed", {}, false, -1},
      {"the picture shows: the first key", {a, enter}, false, 0},
      {"the picture shows: the break in its turn", {a, brk}, false, 0},
      {"held: typed keys wait", {a, enter, up}, true, -1},
      {"held: the break goes ahead of them", {a, up, brk, enter}, true, 2},
      {"held: nothing typed", {}, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(KeyToTake(c.keys, c.held), c.expected);
  }
}

TEST(SizeFits, TheSmallestTerminalIs80By24) {
  EXPECT_TRUE(SizeFits(80, 24));
  EXPECT_TRUE(SizeFits(255, 255));
  EXPECT_FALSE(SizeFits(79, 25));
  EXPECT_FALSE(SizeFits(80, 23));
  EXPECT_EQ(SizeNotice(70, 20), "KALVOR needs a terminal of at least 80 x 24; this one is 70 x 20");
}

// An 80 x 25 grid with a frame whose bottom row is the last.
std::vector<Cell> Grid() {
  std::vector<Cell> grid(80 * 25, Cell{' ', 0x07});
  for (int column = 20; column <= 60; ++column) {
    grid[9 * 80 + column] = Cell{0xCD, 0x1F};
    grid[24 * 80 + column] = Cell{0xCD, 0x4F};
  }
  const std::string title = "KALVOR v. 1.0";
  for (std::size_t at = 0; at < title.size(); ++at) {
    grid[10 * 80 + 30 + at] = Cell{static_cast<std::uint8_t>(title[at]), 0x1C};
  }
  return grid;
}

void ExpectShows(const VtermEmulator& emulator, const std::vector<Cell>& grid, int columns,
                 int rows) {
  for (int row = 0; row < rows; ++row) {
    std::string wanted;
    for (int column = 0; column < columns; ++column)
      wanted += Cp437Utf8(grid[row * 80 + column].character);
    EXPECT_EQ(emulator.Text(row, 0, columns - 1), wanted) << "row " << row;
  }
}

TEST(PresentUpdate, NoticeWhileTooSmallThenTheWholePictureAgain) {
  TerminalCaps caps;
  LoadTerminalCaps(nullptr, nullptr, caps);
  const std::vector<Cell> grid = Grid();
  const WantedScreen wanted = WantedPicture(grid.data(), CellPosition{5, 3}, CursorShape{}, false);
  TerminalPresenter presenter;
  ForgetPresented(presenter, 80, 25);
  VtermEmulator emulator(80, 25);
  emulator.Feed(RenderStart(caps));
  emulator.Feed(PresentUpdate(presenter, wanted, caps));
  ExpectShows(emulator, grid, 80, 25);

  emulator.Resize(70, 20);
  ResizePresented(presenter, 70, 20);
  int scrolls = emulator.scrolls;
  EXPECT_TRUE(PictureHeld(presenter));
  presenter.bell_pending = true;
  emulator.Feed(PresentUpdate(presenter, wanted, caps));
  EXPECT_EQ(emulator.Text(0, 0, 69), SizeNotice(70, 20) + std::string(6, ' '));
  EXPECT_EQ(emulator.Text(10, 0, 69), std::string(70, ' '));
  EXPECT_EQ(emulator.scrolls, scrolls);
  EXPECT_EQ(emulator.bells, 0) << "the bell waits for the picture";
  EXPECT_EQ(PresentUpdate(presenter, wanted, caps), "") << "the notice is drawn once";

  // Large enough but one row short of the grid: the rows that fit.
  emulator.Resize(80, 24);
  ResizePresented(presenter, 80, 24);
  scrolls = emulator.scrolls;
  EXPECT_FALSE(PictureHeld(presenter));
  emulator.Feed(PresentUpdate(presenter, wanted, caps));
  ExpectShows(emulator, grid, 80, 24);
  EXPECT_EQ(emulator.scrolls, scrolls);
  EXPECT_EQ(emulator.bells, 1);
  EXPECT_EQ(emulator.Cursor().row, 3);
  EXPECT_EQ(emulator.Cursor().col, 5);

  emulator.Resize(80, 25);
  ResizePresented(presenter, 80, 25);
  emulator.ForgetScreen();
  emulator.Feed(PresentUpdate(presenter, wanted, caps));
  ExpectShows(emulator, grid, 80, 25);
}

}  // namespace
