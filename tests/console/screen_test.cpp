// The screen on the fake platform: attribute arithmetic, window and cursor
// refusals, output with wrapping and scrolling kept inside the window (by
// the run writer and by the character writer alike), cursor shapes, pauses.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "console/console_streams.h"
#include "console/framed_window.h"
#include "console/keyboard.h"
#include "support/fake_platform.h"
#include "support/screen_picture.h"
#include "text/control_bytes.h"
#include "text/program_stop.h"
#include "text/text_file.h"

namespace {

// Drives the console's global state (CurrentAttribute, Screen, the window corners) through free
// functions and reads the results back from the cells, cursor, beep count, transcript and clock of
// a FakePlatform. StartFakeConsole has to run before output is written, since the output functions
// take no platform argument and act on the one started last. FillScreen stores cells straight into
// the fake, bypassing the console code, so a test can lay down a background and then see which
// cells were touched. Cells and the cursor read from the fake count from 0, while window and
// cursor arguments count from 1.
void FillScreen(FakePlatform& fake, std::uint8_t character, std::uint8_t attribute) {
  for (int row = 0; row < fake.Rows(); ++row) {
    for (int column = 0; column < fake.Columns(); ++column) {
      fake.At(column, row) = Cell{character, attribute};
    }
  }
}

TEST(Attribute, ForegroundAndBackgroundBits) {
  enum Operation { Foreground, Background };
  struct Step {
    Operation operation;
    std::uint8_t colour;
  };
  struct Case {
    const char* label;
    std::uint8_t start;
    std::vector<Step> steps;
    std::uint8_t expected;
  };
  // The expected bytes hold the foreground in bits 0-3, the background in bits 4-6 and blink in
  // bit 7. Foreground 28 on 0x10 gives 12 (0x0C) plus blink (0x80) over the kept background 0x10,
  // so 0x9C. Background 15 is cut to 7, so blue on it is 0x71.
  const Case cases[] = {
      {"foreground below 16 clears blink", 0x9E, {{Foreground, 15}}, 0x1F},
      {"foreground 16 and up selects blink", 0x10, {{Foreground, 28}}, 0x9C},
      {"foreground 128 is black blinking", 0x07, {{Foreground, 0x80}}, 0x80},
      {"background above 7 wraps to 0-7", 0x0F, {{Background, 9}}, 0x1F},
      {"background keeps foreground and blink", 0x8F, {{Background, 2}}, 0xAF},
      {"white on blue", 0x07, {{Foreground, 15}, {Background, 1}}, 0x1F},
      {"white on red", 0x07, {{Foreground, 15}, {Background, 4}}, 0x4F},
      {"white on cyan", 0x07, {{Foreground, 15}, {Background, 3}}, 0x3F},
      {"white on black", 0x70, {{Foreground, 15}, {Background, 0}}, 0x0F},
      {"blue on background 15", 0x07, {{Foreground, 1}, {Background, 15}}, 0x71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // CurrentAttribute is global and would otherwise carry the result of the previous case into
    // this one.
    CurrentAttribute = c.start;
    for (const Step& step : c.steps) {
      if (step.operation == Foreground) {
        SetForeground(step.colour);
      } else {
        SetBackground(step.colour);
      }
    }
    EXPECT_EQ(CurrentAttribute, c.expected);
  }
}

// GoogleTest builds a new fixture for each test, so cells, cursor and clock start afresh with the
// new fake.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFakeConsole(fake); }
  FakePlatform fake;
};

TEST_F(ScreenTest, InvalidWindowsAreRefusedWithoutAnyChange) {
  struct Case {
    const char* label;
    std::uint8_t left, top, right, bottom;
  };
  // Each case breaks one limit and keeps the others, so a missing check shows up under its own
  // label.
  const Case cases[] = {
      {"left beyond right", 10, 5, 9, 8},
      {"top beyond bottom", 1, 9, 80, 8},
      {"column 0", 0, 1, 80, 25},
      {"row 0", 1, 0, 80, 25},
      {"right beyond the screen", 1, 1, 81, 25},
      {"bottom beyond the screen", 1, 1, 80, 26},
  };
  // Set once, before the loop: an accepted bad window would replace the corners or move the
  // cursor. The corners are kept from 0 with the row in the high byte, so (11, 22) is (21 << 8) |
  // 10. Cursor (5, 2) lands on column 11 + 5 - 2 = 14 and row 22 + 2 - 2 = 22.
  SetWindow(11, 22, 69, 23);
  MoveCursor(5, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetWindow(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(WindowTopLeft, (21 << 8) | 10);
    EXPECT_EQ(WindowBottomRight, (22 << 8) | 68);
    EXPECT_EQ(fake.Cursor(), (CellPosition{14, 22}));
  }
}

TEST_F(ScreenTest, CursorMovesOnlyInsideTheWindow) {
  struct Case {
    const char* label;
    std::uint8_t column, row;
    CellPosition expected;  // 0-based screen cell
  };
  // The window is (11, 22)-(69, 23); the cursor starts at (30, 2) in it.
  const CellPosition start{39, 22};
  // The window is 59 columns by 2 rows, so (59, 2) is the last position accepted. For column 250
  // the sum 11 + 250 - 1 = 260 would become 4 in 8 bits, which a check against the right edge
  // alone would let through.
  const Case cases[] = {
      {"top-left", 1, 1, {10, 21}},
      {"bottom-right", 59, 2, {68, 22}},
      {"beyond the right edge", 60, 1, start},
      {"below the bottom", 1, 3, start},
      {"column 0", 0, 1, start},
      {"row 0", 1, 0, start},
      {"far beyond, no 8-bit wrap", 250, 1, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starting again from a known cell inside the window makes a refused move visible as a cursor
    // that stayed at start.
    SetWindow(11, 22, 69, 23);
    MoveCursor(30, 2);
    ASSERT_EQ(fake.Cursor(), start);
    MoveCursor(c.column, c.row);
    EXPECT_EQ(fake.Cursor(), c.expected);
  }
}

TEST(ScreenWide, PositionsThatWrapIn8BitsAreRefused) {
  // A screen of 255 columns lets the window begin at column 250, where a small offset already
  // passes the 8-bit range.
  FakePlatform fake(255, 25);
  StartFakeConsole(fake);
  SetWindow(250, 1, 255, 25);
  // 250 + 10 - 1 is 3 in 8 bits: a cell left of the window, never taken.
  MoveCursor(10, 1);
  EXPECT_EQ(fake.Cursor(), (CellPosition{249, 0}));
  // The largest column that fits: 250 + 6 - 1 = 255, which is cell 254 counted from 0.
  MoveCursor(6, 25);
  EXPECT_EQ(fake.Cursor(), (CellPosition{254, 24}));
}

TEST_F(ScreenTest, SetWindowPutsTheCursorOnItsTopLeftCell) {
  MoveCursorAbsolute(1, 24);
  EXPECT_EQ(fake.Cursor(), (CellPosition{0, 23}));
  SetWindow(11, 22, 69, 23);
  EXPECT_EQ(fake.Cursor(), (CellPosition{10, 21}));
  // The absolute move ignores the window: (80, 25) lies outside (11, 22)-(69, 23) and is still
  // taken.
  MoveCursorAbsolute(80, 25);
  EXPECT_EQ(fake.Cursor(), (CellPosition{79, 24}));
}

TEST_F(ScreenTest, ClearWindowWithTheWholeScreen) {
  FillScreen(fake, 'x', 0x07);
  // The cursor starts away from the corner and the attribute differs from the fill's 0x07, so
  // neither the homing nor the recolouring can pass by coincidence.
  fake.Cursor() = {40, 12};
  CurrentAttribute = 0x4F;
  ClearWindow();
  for (int row = 0; row < fake.Rows(); ++row) {
    SCOPED_TRACE(row);
    ASSERT_EQ(fake.RowText(row), std::string(80, ' '));
    for (int column = 0; column < fake.Columns(); ++column) {
      ASSERT_EQ(fake.At(column, row).attribute, 0x4F);
    }
  }
  EXPECT_EQ(fake.Cursor(), (CellPosition{0, 0}));
}

TEST_F(ScreenTest, CursorShapes) {
  struct Case {
    const char* label;
    std::uint8_t mode;
    bool tall_font;
    bool hide;
    CursorShape expected;
  };
  const Case cases[] = {
      {"colour, 25 rows", 3, false, false, {6, 7}}, {"tall font", 3, true, false, {5, 7}},
      {"monochrome", 7, false, false, {11, 12}},    {"grey", 2, false, false, {6, 7}},
      {"hidden", 3, false, true, {0x20, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Screen.ModeNumber = c.mode;
    Screen.TallFont = c.tall_font;
    // A shape that no case expects, so one left over from the previous case cannot pass for a new
    // result.
    fake.Shape() = {1, 2};
    if (c.hide) {
      HideCursor();
    } else {
      ShowCursor();
    }
    EXPECT_EQ(fake.Shape(), c.expected);
  }
}

TEST_F(ScreenTest, ColourDisplayByMode) {
  struct Case {
    std::uint8_t mode;
    HerculesModel card;
    bool colour;
  };
  // Mode 7 is the one mode here where the card decides: it counts as colour with HerculesInColor
  // and not with the other two values.
  const Case cases[] = {
      {0, NotHercules, false},    {1, NotHercules, true},  {2, NotHercules, false},
      {3, NotHercules, true},     {7, NotHercules, false}, {7, HerculesStandard, false},
      {7, HerculesInColor, true},
  };
  for (const Case& c : cases) {
    // The conversion to int prints the mode as a number; a std::uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " card " << int{c.card});
    Screen.ModeNumber = c.mode;
    Screen.HerculesCard = c.card;
    EXPECT_EQ(IsColourDisplay(), c.colour);
  }
}

// Output into the window (3, 2)-(6, 4) of a 10 x 6 screen full of dots.
class WindowOutputTest : public ::testing::Test {
 protected:
  WindowOutputTest() : fake(10, 6) {}
  // Also called by hand between cases, so it must rebuild the whole starting state. SetWindow
  // comes before ClearWindow, or the clearing would wipe the dots around the window too.
  void SetUp() override {
    StartFakeConsole(fake);
    FillScreen(fake, '.', 0x07);
    SetWindow(3, 2, 6, 4);
    // Three attributes tell the cells apart: 0x07 outside the window, 0x1E where it was cleared,
    // 0x4E where text is written later.
    CurrentAttribute = 0x1E;
    ClearWindow();
    CurrentAttribute = 0x4E;
  }
  FakePlatform fake;
};

enum class Writer { Run, Character };

// Sends the same bytes down either path. The run path fills the stream's buffer by hand and calls
// ConsoleWrite once, so the text must fit in that buffer; nothing here checks its length.
void WriteThrough(Writer writer, const std::string& text) {
  if (writer == Writer::Character) {
    for (char c : text) ConsoleWriteChar(static_cast<std::uint8_t>(c));
    return;
  }
  TextFile stream;
  BindConsole(stream);
  stream.driver->open(stream, FileMode::Writing);
  for (std::size_t i = 0; i < text.size(); ++i) {
    stream.buffer[i] = static_cast<std::uint8_t>(text[i]);
  }
  // The position tells ConsoleWrite how many buffered bytes are waiting; it must come back as 0,
  // meaning that all were consumed.
  stream.position = static_cast<std::uint16_t>(text.size());
  ConsoleWrite(stream);
  EXPECT_EQ(stream.position, 0);
}

TEST_F(WindowOutputTest, WrapsAndScrollsOnlyInsideTheWindow) {
  struct Case {
    const char* label;
    std::string text;
    const char* picture;
    CellPosition cursor;
    int beeps;
  };
  // Wrapping happens as soon as the last column is written, not at the next character. The twelfth
  // letter, L, therefore fills the 4 x 3 window and scrolls it at once, leaving the cursor at (2,
  // 3). Likewise ABCD has already moved to the next row when CR LF moves down once more, which
  // leaves the empty line before X.
  const Case cases[] = {
      {"wraps at the right edge",
       "ABCDEF",
       "..........\n"
       "..ABCD....\n"
       "..EF  ....\n"
       "..    ....\n"
       "..........\n"
       "..........\n",
       {4, 2},
       0},
      {"the bottom-right cell scrolls the window",
       "ABCDEFGHIJKL",
       "..........\n"
       "..EFGH....\n"
       "..IJKL....\n"
       "..    ....\n"
       "..........\n"
       "..........\n",
       {2, 3},
       0},
      {"a full-width line and CR LF leave an empty line",
       "ABCD\r\nX",
       "..........\n"
       "..ABCD....\n"
       "..    ....\n"
       "..X   ....\n"
       "..........\n"
       "..........\n",
       {3, 3},
       0},
      {"LF keeps the column",
       "AB\nC",
       "..........\n"
       "..AB  ....\n"
       "..  C ....\n"
       "..    ....\n"
       "..........\n"
       "..........\n",
       {5, 2},
       0},
      {"BS stays at the left column, elsewhere moves without erasing",
       "\bAB\b\bC",
       "..........\n"
       "..CB  ....\n"
       "..    ....\n"
       "..    ....\n"
       "..........\n"
       "..........\n",
       {3, 1},
       0},
      {"BEL beeps and moves nothing",
       "A\aB",
       "..........\n"
       "..AB  ....\n"
       "..    ....\n"
       "..    ....\n"
       "..........\n"
       "..........\n",
       {4, 1},
       1},
      {"other control bytes show their glyphs",
       "\x01\x09\x0c",
       "..........\n"
       "..☺○♀ ....\n"
       "..    ....\n"
       "..    ....\n"
       "..........\n"
       "..........\n",
       {5, 1},
       0},
  };
  for (Writer writer : {Writer::Run, Writer::Character}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << (writer == Writer::Run ? "run writer: " : "character writer: ") << c.label);
      // All cases share one fixture object, so the screen is rebuilt for each; beeps are compared
      // as a difference because the count may carry over.
      SetUp();
      const int beeps_before = fake.beeps;
      WriteThrough(writer, c.text);
      EXPECT_EQ(ScreenPicture(fake, 0, 5), c.picture);
      EXPECT_EQ(fake.Cursor(), c.cursor);
      EXPECT_EQ(fake.beeps - beeps_before, c.beeps);
      for (int row = 0; row < fake.Rows(); ++row) {
        for (int column = 0; column < fake.Columns(); ++column) {
          // The window (3, 2)-(6, 4) counted from 0.
          const bool inside = column >= 2 && column <= 5 && row >= 1 && row <= 3;
          if (!inside) {
            // The picture compares characters alone; this catches a cell outside the window that
            // kept its dot but changed colour.
            ASSERT_EQ(fake.At(column, row).attribute, 0x07) << column << "," << row;
          }
        }
      }
    }
  }
}

TEST_F(WindowOutputTest, ScrolledRowsKeepTheirCellsAndTheFreedRowTakesTheAttribute) {
  // Eight letters fill the first two rows; IJKL then fills the third, and its L triggers the
  // scroll. E moves from row 2 to row 1 still in 0x4E, and the freed row is blanked in 0x70, the
  // attribute current at the scroll, not the 0x1E of the earlier clearing.
  WriteThrough(Writer::Run, "ABCDEFGH");
  CurrentAttribute = 0x70;
  WriteThrough(Writer::Run, "IJKL");
  EXPECT_EQ(fake.At(2, 1), (Cell{'E', 0x4E}));  // moved up with its own attribute
  EXPECT_EQ(fake.At(2, 2), (Cell{'I', 0x70}));
  for (int column = 2; column <= 5; ++column) {
    EXPECT_EQ(fake.At(column, 3), (Cell{' ', 0x70})) << column;
  }
}

// A display that no one sees (a batch run's) is passed the same transcript,
// call by call, as one that is seen, while its picture stays as it was and
// no bell rings.
TEST(UnseenPicture, GetsTheTranscriptOfTheSeenOneAndKeepsNoPicture) {
  // These four bytes are acted on by the ordinary writers; here they go through the glyph call
  // instead.
  const auto glyphs = [] {
    for (const std::uint8_t character : {kBell, kBackspace, kLineFeed, kCarriageReturn}) {
      ConsoleWriteGlyph(character);
    }
  };
  const auto shortened = [] {
    const std::uint8_t whole[] = {'W', 'H', 'O', 'L', 'E'};
    TranscribeOnly(whole, 5, true);
    {
      // Output stays out of the transcript for as long as this object lives, so it needs a name
      // and its own block: " after" must be transcribed again.
      const Untranscribed screen_only;
      WriteThrough(Writer::Run, "WH~E");
    }
    WriteThrough(Writer::Run, " after");
  };
  // Closes the window it opens, because each output function runs twice, once per display, and
  // must start alike both times.
  const auto framed = [] {
    OpenFramedWindow(2, 2, 9, 5, 15, 4, 1);
    WriteThrough(Writer::Run, "in the window");
    ScrollWindowUp(1);
    CloseTopWindow();
    WriteThrough(Writer::Character, "below");
  };
  struct Case {
    const char* label;
    std::function<void()> output;
  };
  const Case cases[] = {
      {"a run that wraps and scrolls a narrow window",
       [] {
         SetWindow(3, 2, 6, 4);
         WriteThrough(Writer::Run, "ABCDEFGHIJKLMNOPQ\r\nR\bS\a");
       }},
      {"single characters: CR, LF, BS and BEL acted on",
       [] { WriteThrough(Writer::Character, "AB\bC\a\r\nD"); }},
      {"control bytes as glyphs", glyphs},
      {"text for the transcript alone, and text kept out of it", shortened},
      {"a framed window opened, written in and closed", framed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform seen(10, 6);
    StartFakeConsole(seen);
    FillScreen(seen, '.', 0x07);
    c.output();

    // The second fake is started after the first output has finished, since starting it redirects
    // the console. The picture is hidden before the start.
    FakePlatform unseen(10, 6);
    unseen.HidePicture();
    StartFakeConsole(unseen);
    FillScreen(unseen, '.', 0x07);
    // FillScreen bypasses the console, so the hidden display holds dots too, and any drawing over
    // them would show.
    const std::string untouched = ScreenPicture(unseen, 0, 5);
    c.output();

    // Without this, two empty transcripts would compare equal and prove nothing.
    EXPECT_FALSE(seen.transcribed.empty());
    EXPECT_EQ(unseen.transcribed, seen.transcribed);
    EXPECT_EQ(ScreenPicture(unseen, 0, 5), untouched);
    EXPECT_EQ(unseen.beeps, 0);
  }
}

TEST_F(ScreenTest, ConsoleOutputShowsEachStatementAtOnce) {
  fake.Cursor() = {3, 2};
  CurrentAttribute = 0x1F;
  WriteText(ConsoleOutput, ToShortString("Level : "));
  CheckIo();
  // Read back with no explicit flush between. Eight characters from column 3 leave the cursor at
  // column 11.
  EXPECT_EQ(fake.RowText(2, 3, 8), "Level : ");
  EXPECT_EQ(fake.At(3, 2).attribute, 0x1F);
  EXPECT_EQ(fake.Cursor(), (CellPosition{11, 2}));
}

TEST_F(ScreenTest, PauseSleepsOnTheClock) {
  // A pause of 0 must leave the clock alone; the later readings add up, 250 + 2000 = 2250.
  PauseMs(0);
  EXPECT_EQ(fake.Now(), 0u);
  PauseMs(250);
  EXPECT_EQ(fake.Now(), 250u);
  PauseMs(2000);
  EXPECT_EQ(fake.Now(), 2250u);
}

TEST_F(ScreenTest, PauseEndsAndStopsOnABreakOrASignal) {
  // The break is due at clock time 100, well inside the pause of 500. RunUntilStop returns the
  // stop as a record, so the test itself carries on.
  fake.Break(100);
  StopRecord record = RunUntilStop([&] { PauseMs(500); });
  EXPECT_EQ(record.exit_code, 255);
  EXPECT_EQ(fake.Now(), 100u) << "the break must end the pause";
  EXPECT_EQ(fake.RowText(0, 0, 2), "^C");

  // 700 is a clock time, not a delay: the clock already stands at 100, and the pause would
  // otherwise last until 2100.
  fake.StopSignal(SIGTERM, 700);
  // Stays false only if PauseMs never returns to its caller, so the stop cannot be mistaken for a
  // pause cut short.
  bool went_on = false;
  record = RunUntilStop([&] {
    PauseMs(2000);
    went_on = true;
  });
  EXPECT_FALSE(went_on);
  EXPECT_EQ(record.exit_code, 128 + SIGTERM);
  EXPECT_FALSE(record.runtime_error);
  EXPECT_EQ(fake.Now(), 700u);
}

}  // namespace
