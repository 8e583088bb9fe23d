// Console start-up on fake displays: ScreenState and the first console state
// taken from the platform's description, the streams bound to the console,
// and the first text landing under the cursor in the colours found there.
#include "console/console_start.h"

#include <gtest/gtest.h>

#include "console/console_streams.h"
#include "console/framed_window.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "support/fake_platform.h"
#include "text/text_file.h"

namespace {

TEST(ConsoleStart, TakesTheDisplayFromThePlatform) {
  struct Case {
    const char* label;
    std::uint8_t columns, rows, mode;
    bool cells_readable;
    std::uint8_t attribute_under_cursor;
    bool colour;
    std::uint8_t attribute;  // CurrentAttribute after start-up
  };
  const Case cases[] = {
      {"colour terminal", 80, 25, 3, false, 0x1E, true, 0x07},
      {"monochrome terminal", 80, 25, 7, false, 0x1E, false, 0x07},
      {"grey (NO_COLOR) terminal", 80, 25, 2, false, 0x1E, false, 0x07},
      {"a larger terminal", 132, 50, 3, false, 0x1E, true, 0x07},
      {"24 rows", 80, 24, 3, false, 0x1E, true, 0x07},
      {"readable cells: the attribute under the cursor", 80, 25, 3, true, 0x1E, true, 0x1E},
      {"readable cells: the blink bit is dropped", 80, 25, 3, true, 0x9E, true, 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform fake(c.columns, c.rows, c.mode, c.cells_readable);
    fake.Cursor() = {5, 3};
    fake.At(5, 3).attribute = c.attribute_under_cursor;
    // State left by an earlier run must not survive the start.
    BreakEnabled = false;
    EofKeyEnabled = true;
    BreakPending = true;
    PendingScanCode = 0x3B;
    WindowTopLeft = 0x0101;

    StartFakeConsole(fake);
    EXPECT_EQ(ActivePlatform, &fake);
    EXPECT_EQ(Screen.ModeNumber, c.mode);
    EXPECT_EQ(Screen.ScreenColumns, c.columns);
    EXPECT_EQ(Screen.ScreenRows, c.rows);
    EXPECT_FALSE(Screen.TallFont);
    EXPECT_EQ(IsColourDisplay(), c.colour);
    EXPECT_TRUE(BreakEnabled);
    EXPECT_FALSE(EofKeyEnabled);
    EXPECT_FALSE(BreakPending);
    EXPECT_EQ(PendingScanCode, 0);
    EXPECT_EQ(WindowTopLeft, 0);
    EXPECT_EQ(WindowBottomRight, ((c.rows - 1) << 8) | (c.columns - 1));
    EXPECT_EQ(CurrentAttribute, c.attribute);
    EXPECT_EQ(fake.Cursor(), (CellPosition{5, 3}));  // not moved
    // The picture is the console's, of the display's size, and the one the
    // platform was handed.
    EXPECT_EQ(Video.columns, c.columns);
    EXPECT_EQ(Video.rows, c.rows);
    EXPECT_EQ(Video.cells.size(), std::size_t{c.columns} * c.rows);
    EXPECT_EQ(fake.Cells(), Video.cells.data());
    EXPECT_NE(fake.break_handler, nullptr);
    EXPECT_EQ(ConsoleInput.mode, FileMode::Reading);
    EXPECT_EQ(ConsoleOutput.mode, FileMode::Writing);
    EXPECT_EQ(LineLimit, 126);

    // The first text lands under the cursor in the colours found there.
    WriteText(ConsoleOutput, ToShortString("Hi"));
    CheckIo();
    EXPECT_EQ(fake.At(5, 3), (Cell{'H', c.attribute}));
    EXPECT_EQ(fake.At(6, 3), (Cell{'i', c.attribute}));
    EXPECT_EQ(fake.Cursor(), (CellPosition{7, 3}));
  }
}

TEST(ConsoleStart, TheBreakKeyMarksABreakOnlyWhileEnabled) {
  FakePlatform fake;
  StartFakeConsole(fake);
  BreakEnabled = false;
  fake.Break(0);
  EXPECT_FALSE(BreakPending);
  EXPECT_EQ(GetKey(), 3);  // its keystroke still reads as Ctrl-C
  BreakEnabled = true;
}

}  // namespace
