// Framed windows on the fake platform: every style drawn cell for cell (the
// bottom-right screen cell included), monochrome colours, text kept inside
// the frame, nested open and close restoring cells and console state, and a
// failed allocation stopping with 203.
#include "console/framed_window.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "console/screen.h"
#include "support/fake_platform.h"
#include "support/screen_picture.h"
#include "text/program_stop.h"
#include "text/text_file.h"

// Allocations with std::nothrow fail once this many more have been made;
// negative: none fails. Only the window layer allocates that way.
static int NothrowAllocationsBeforeFailure = -1;

// A count of 0 fails the next call, 1 the one after it. The decrement takes the counter on to -1
// as it fails, so one setting makes exactly one allocation fail and the later ones succeed.
static bool NothrowAllocationFails() {
  if (NothrowAllocationsBeforeFailure < 0) return false;
  return NothrowAllocationsBeforeFailure-- == 0;
}

// Replaces the library's form for the whole test program. The memory comes from the plain operator
// new, so the ordinary delete can free it. That one throws when memory runs out, which must become
// null here: an exception leaving a noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (NothrowAllocationFails()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

// Draws on the same counter, so a count runs over both forms in the order of the calls.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (NothrowAllocationFails()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

void FillScreen(FakePlatform& fake, std::uint8_t character, std::uint8_t attribute) {
  for (int row = 0; row < fake.Rows(); ++row) {
    for (int column = 0; column < fake.Columns(); ++column) {
      fake.At(column, row) = Cell{character, attribute};
    }
  }
}

void Write(const char* text) {
  WriteText(ConsoleOutput, ToShortString(text));
  CheckIo();
}

const char* const kDots =
    "..........\n"
    "..........\n"
    "..........\n"
    "..........\n"
    "..........\n"
    "..........\n";

class FramedWindowTest : public ::testing::Test {
 protected:
  FramedWindowTest() : fake(10, 6) {}
  // Also called by hand for each frame style, so it has to bring back a whole fresh start: the
  // console first, then dots in 0x07 over every cell.
  void SetUp() override {
    StartFakeConsole(fake);
    FillScreen(fake, '.', 0x07);
  }
  FakePlatform fake;
};

TEST_F(FramedWindowTest, FrameStylesCellForCell) {
  struct Case {
    const char* label;
    // 1-based and inclusive: 2, 2, 6, 4 covers columns 1 to 5 and rows 1 to 3 of the fake's
    // 0-based cells.
    std::int16_t left, top, right, bottom;
    std::int8_t style;
    const char* picture;
    // The text window afterwards, 0-based, and so the cursor's cell.
    int window_left, window_top, window_right, window_bottom;
    const char* after_close;  // null: the dots as before
  };
  // With a frame the text window is the rectangle less one cell on each side: 6, 3, 10, 6 is cells
  // 5 to 9 by 2 to 5, which leaves 6 to 8 by 3 to 4. Without one the open blanks the whole screen,
  // yet the close gives back only the rectangle asked for, so dots return in columns 1 to 5 of
  // rows 1 to 3 and the rest stays blank.
  const Case cases[] = {
      {"1 single lines", 2, 2, 6, 4, 1,
       "..........\n"
       ".┌───┐....\n"
       ".│   │....\n"
       ".└───┘....\n"
       "..........\n"
       "..........\n",
       2, 2, 4, 2, nullptr},
      {"2 double lines", 2, 2, 6, 4, 2,
       "..........\n"
       ".╔═══╗....\n"
       ".║   ║....\n"
       ".╚═══╝....\n"
       "..........\n"
       "..........\n",
       2, 2, 4, 2, nullptr},
      {"3 double horizontal, single vertical", 2, 2, 6, 4, 3,
       "..........\n"
       ".╒═══╕....\n"
       ".│   │....\n"
       ".╘═══╛....\n"
       "..........\n"
       "..........\n",
       2, 2, 4, 2, nullptr},
      {"4 single horizontal, double vertical", 2, 2, 6, 4, 4,
       "..........\n"
       ".╓───╖....\n"
       ".║   ║....\n"
       ".╙───╜....\n"
       "..........\n"
       "..........\n",
       2, 2, 4, 2, nullptr},
      {"5 blank", 2, 2, 6, 4, 5,
       "..........\n"
       ".     ....\n"
       ".     ....\n"
       ".     ....\n"
       "..........\n"
       "..........\n",
       2, 2, 4, 2, nullptr},
      {"the bottom-right screen cell as a corner, no scroll", 6, 3, 10, 6, 2,
       "..........\n"
       "..........\n"
       ".....╔═══╗\n"
       ".....║   ║\n"
       ".....║   ║\n"
       ".....╚═══╝\n",
       6, 3, 8, 4, nullptr},
      {"the top-right screen cell as a corner", 7, 1, 10, 3, 1,
       "......┌──┐\n"
       "......│  │\n"
       "......└──┘\n"
       "..........\n"
       "..........\n"
       "..........\n",
       7, 1, 8, 1, nullptr},
      {"style 0: no frame, the whole screen", 2, 2, 6, 4, 0,
       "          \n"
       "          \n"
       "          \n"
       "          \n"
       "          \n"
       "          \n",
       0, 0, 9, 5,
       "          \n"
       " .....    \n"
       " .....    \n"
       " .....    \n"
       "          \n"
       "          \n"},
      {"a negative style: no frame", 2, 2, 6, 4, -3,
       "          \n"
       "          \n"
       "          \n"
       "          \n"
       "          \n"
       "          \n",
       0, 0, 9, 5,
       "          \n"
       " .....    \n"
       " .....    \n"
       " .....    \n"
       "          \n"
       "          \n"},
      {"a style beyond the table draws blanks", 2, 2, 6, 4, 9,
       "..........\n"
       ".     ....\n"
       ".     ....\n"
       ".     ....\n"
       "..........\n"
       "..........\n",
       2, 2, 4, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    fake.Cursor() = {3, 5};
    fake.Shape() = {0x20, 0};
    CurrentAttribute = 0x07;
    const std::uint16_t window_top_left = WindowTopLeft;
    const std::uint16_t window_bottom_right = WindowBottomRight;

    OpenFramedWindow(c.left, c.top, c.right, c.bottom, 15, 1, c.style);
    EXPECT_EQ(ScreenPicture(fake, 0, 5), c.picture);
    EXPECT_EQ(CurrentAttribute, 0x1F);
    const bool framed = c.style > 0;
    for (int row = 0; row < fake.Rows(); ++row) {
      for (int column = 0; column < fake.Columns(); ++column) {
        const bool inside = column >= c.left - 1 && column <= c.right - 1 && row >= c.top - 1 &&
                            row <= c.bottom - 1;
        // 15 on 1 is 1 * 16 + 15 = 0x1F. A frameless open colours the whole screen, a framed one
        // must leave 0x07 outside. ASSERT ends the test at the first wrong cell, where EXPECT
        // could report sixty.
        ASSERT_EQ(fake.At(column, row).attribute, inside || !framed ? 0x1F : 0x07)
            << column << "," << row;
      }
    }
    EXPECT_EQ(WindowTopLeft, (c.window_top << 8) | c.window_left);
    EXPECT_EQ(WindowBottomRight, (c.window_bottom << 8) | c.window_right);
    EXPECT_EQ(fake.Cursor(), (CellPosition{static_cast<std::uint8_t>(c.window_left),
                                           static_cast<std::uint8_t>(c.window_top)}));

    CloseTopWindow();
    EXPECT_EQ(ScreenPicture(fake, 0, 5), c.after_close != nullptr ? c.after_close : kDots);
    EXPECT_EQ(WindowTopLeft, window_top_left);
    EXPECT_EQ(WindowBottomRight, window_bottom_right);
    EXPECT_EQ(CurrentAttribute, 0x07);
    EXPECT_EQ(fake.Cursor(), (CellPosition{3, 5}));
    EXPECT_EQ(fake.Shape(), (CursorShape{0x20, 0}));
    EXPECT_FALSE(WindowStackUsed);
  }
}

// Mode 7 is a monochrome display: the same 15 on 1 that gives 0x1F in colour must come out as
// 0x07, for the frame's cells and the inside alike.
TEST(FramedWindowMonochrome, WindowsAreLightGreyOnBlack) {
  FakePlatform mono(10, 6, 7);
  StartFakeConsole(mono);
  OpenFramedWindow(2, 2, 6, 4, 15, 1, 2);
  EXPECT_EQ(CurrentAttribute, 0x07);
  for (int row = 1; row <= 3; ++row) {
    for (int column = 1; column <= 5; ++column) {
      EXPECT_EQ(mono.At(column, row).attribute, 0x07) << column << "," << row;
    }
  }
  EXPECT_EQ(mono.At(1, 1).character, 0xC9);
}

// The inside is three columns by two rows, cells 2 to 4 by 2 to 3. abc fills the first row and def
// the second; the wrap after f scrolls abc away, gh lands on the lower row and the cursor rests
// after it at column 4. The frame must not move with the scroll.
TEST_F(FramedWindowTest, TextWrapsAndScrollsInsideTheFrame) {
  OpenFramedWindow(2, 2, 6, 5, 15, 1, 1);
  Write("abcdefgh");
  EXPECT_EQ(ScreenPicture(fake, 0, 5),
            "..........\n"
            ".┌───┐....\n"
            ".│def│....\n"
            ".│gh │....\n"
            ".└───┘....\n"
            "..........\n");
  EXPECT_EQ(fake.Cursor(), (CellPosition{4, 3}));
}

// Everything a close must put back.
struct ConsoleSnapshot {
  std::string picture;
  // Kept row by row beside the picture, which shows characters only; a cell restored in the wrong
  // colour would otherwise pass.
  std::vector<std::uint8_t> attributes;
  std::uint16_t top_left, bottom_right;
  std::uint8_t attribute;
  CellPosition cursor;
  CursorShape shape;
  bool operator==(const ConsoleSnapshot&) const = default;
};

ConsoleSnapshot Snapshot(const FakePlatform& fake) {
  ConsoleSnapshot snapshot{ScreenPicture(fake, 0, fake.Rows() - 1),
                           {},
                           WindowTopLeft,
                           WindowBottomRight,
                           CurrentAttribute,
                           fake.Cursor(),
                           fake.Shape()};
  for (int row = 0; row < fake.Rows(); ++row) {
    for (int column = 0; column < fake.Columns(); ++column) {
      snapshot.attributes.push_back(fake.At(column, row).attribute);
    }
  }
  return snapshot;
}

TEST(FramedWindowStack, NestedCloseRestoresCellsWindowAttributeCursorAndShape) {
  FakePlatform fake(20, 8);
  StartFakeConsole(fake);
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 20; ++column) {
      // Neighbouring cells differ in both character and attribute, so cells put back one place off
      // are noticed. The highest attribute is 19 * 7 + 7 * 13 = 224, which still fits the byte.
      fake.At(column, row) = Cell{static_cast<std::uint8_t>('a' + (column + 3 * row) % 26),
                                  static_cast<std::uint8_t>(column * 7 + row * 13)};
    }
  }
  SetWindow(2, 2, 15, 7);
  CurrentAttribute = 0x2E;
  MoveCursor(3, 4);
  fake.Shape() = {3, 4};
  const ConsoleSnapshot before = Snapshot(fake);

  // The inside is ten cells wide, columns 1 to 10. The 18 characters fill row 1 and eight cells of
  // row 2, which leaves the cursor at 9, 2, where the exclamation mark must land after the second
  // window has come and gone.
  OpenFramedWindow(1, 1, 12, 6, 15, 1, 2);
  Write("hello framed world");
  HideCursor();
  const ConsoleSnapshot with_a = Snapshot(fake);

  // B overlaps A and takes the screen's bottom-right cell.
  OpenFramedWindow(5, 3, 20, 8, 15, 4, 1);
  Write("over the top");
  ShowCursor();
  // Makes sure that the second window changed something; otherwise the equality after its close
  // would prove nothing.
  EXPECT_NE(Snapshot(fake), with_a);

  CloseTopWindow();
  EXPECT_EQ(Snapshot(fake), with_a);
  EXPECT_TRUE(WindowStackUsed);
  Write("!");  // goes on inside A, in A's colours
  EXPECT_EQ(fake.At(9, 2), (Cell{'!', 0x1F}));

  CloseTopWindow();
  EXPECT_EQ(Snapshot(fake), before);
  EXPECT_FALSE(WindowStackUsed);
  for (int again = 0; again < 2; ++again) {
    CloseTopWindow();
    EXPECT_EQ(Snapshot(fake), before);
  }
}

// A framed window reaching past an edge of the screen saves, and gives
// back on closing, the part of its rectangle on the screen, every cell of
// it (the frame is drawn where it falls on the screen).
TEST(FramedWindowStack, AWindowPastTheEdgesGivesBackWhatWasUnderIt) {
  struct Case {
    const char* label;
    std::int16_t left, top, right, bottom;
  };
  // On the 20 by 8 screen 0, 0, 6, 4 would start at cell -1, -1, so only columns 0 to 5 of rows 0
  // to 3 can be saved; 21 and 9 lie one past the right and bottom edges.
  const Case cases[] = {
      {"past the left and top by one", 0, 0, 6, 4},
      {"past the right by one", 15, 2, 21, 5},
      {"past the right and bottom by one", 14, 4, 21, 9},
      {"the whole screen and one more all round", 0, 0, 21, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform fake(20, 8);
    StartFakeConsole(fake);
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 20; ++column) {
        fake.At(column, row) = Cell{static_cast<std::uint8_t>('a' + (column + 5 * row) % 26),
                                    static_cast<std::uint8_t>(column * 11 + row * 3)};
      }
    }
    const ConsoleSnapshot before = Snapshot(fake);
    OpenFramedWindow(c.left, c.top, c.right, c.bottom, 15, 1, 1);
    CloseTopWindow();
    EXPECT_EQ(Snapshot(fake), before);
  }
}

TEST(FramedWindowStack, AFailedAllocationStopsWith203BeforeDrawing) {
  struct Case {
    const char* label;
    int allocations_before_failure;
  };
  const Case cases[] = {
      {"the record", 0},
      {"the saved cells", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform fake(10, 6);
    StartFakeConsole(fake);
    FillScreen(fake, '.', 0x07);
    // A window already open gives the failure something to spoil: the stack must still end at this
    // one, not at a half-made record.
    OpenFramedWindow(1, 1, 5, 3, 15, 1, 1);
    SavedWindow* const below = WindowStackTop;
    const ConsoleSnapshot before = Snapshot(fake);

    const StopRecord record = RunUntilStop([&] {
      // Set inside the body, right before the open, so that no earlier allocation uses up the
      // count.
      NothrowAllocationsBeforeFailure = c.allocations_before_failure;
      OpenFramedWindow(4, 2, 9, 5, 15, 4, 2);
    });
    // Switched off even if the open never reached the failing allocation, since the counter is
    // global and would fail a later test.
    NothrowAllocationsBeforeFailure = -1;
    EXPECT_EQ(record.exit_code, 203);
    EXPECT_TRUE(record.runtime_error);
    EXPECT_EQ(record.error_code, 203);
    // Equal cells, window, colour and cursor mean that neither allocation fails after a change to
    // the console has been made and left standing.
    EXPECT_EQ(Snapshot(fake), before);
    EXPECT_EQ(WindowStackTop, below);
  }
}

}  // namespace
