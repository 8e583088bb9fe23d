// The lower bound on hand-worked updates of an xterm-256color screen: which
// capabilities it charges for moves, colours and glyphs, so that the bound
// the benchmark compares the renderer with is neither free nor padded.
#include "lower_bound.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Change {
  int column;
  int row;
  Cell cell;
};

class LowerBoundTest : public testing::Test {
 protected:
  void SetUp() override {
    if (LoadTerminalCaps("xterm-256color", nullptr, caps_) != CapsLoad::Loaded) {
      GTEST_SKIP() << "no terminfo entry for xterm-256color";
    }
    // A blank light-grey-on-black screen, cursor visible at the top left.
    ForgetShownScreen(shown_, kColumns, kRows);
    shown_.cells_known = true;
    shown_.cells.assign(kColumns * kRows, Cell{' ', 0x07});
    shown_.cursor_known = true;
    shown_.pen_known = true;
    shown_.pen = PenForAttribute(0x07, caps_);
    shown_.visibility_known = true;
    shown_.cursor_visible = true;
  }

  std::size_t Cost(TerminalCapability cap, int p1 = 0, int p2 = 0) const {
    return caps_.Expand(cap, p1, p2).size();
  }

  TerminalCaps caps_;
  ShownScreen shown_;
};

TEST_F(LowerBoundTest, ChargesTheCheapestMoveColourAndGlyph) {
  struct Case {
    const char* label;
    std::vector<Change> changes;
    CellPosition cursor;
    bool visible;
    std::size_t cells, glyph_bytes, cursor_bytes, colour_bytes;
  };
  const Case cases[] = {
      {"nothing changed", {}, {0, 0}, true, 0, 0, 0, 0},
      {"a glyph at the cursor, the cursor after it",
       {{0, 0, {'A', 0x07}}},
       {1, 0},
       true,
       1,
       1,
       0,
       0},
      {"a run of three, then the cursor left where the run ended",
       {{0, 0, {'A', 0x07}}, {1, 0, {'B', 0x07}}, {2, 0, {'C', 0x07}}},
       {3, 0},
       true,
       3,
       3,
       0,
       0},
      {"further along the row: a column or forward move",
       {{10, 0, {'A', 0x07}}},
       {11, 0},
       true,
       1,
       1,
       std::min(Cost(CapColumnAddress, 10), Cost(CapParmRight, 10)),
       0},
      {"the next row's first cell: one line feed",
       {{0, 1, {'A', 0x07}}},
       {1, 1},
       true,
       1,
       1,
       caps_[CapCursorDown].size(),
       0},
      {"two runs on one row: a move between them",
       {{0, 0, {'A', 0x07}}, {40, 0, {'B', 0x07}}},
       {41, 0},
       true,
       2,
       2,
       std::min(Cost(CapColumnAddress, 40), Cost(CapParmRight, 39)),
       0},
      {"a blank on blue needs only the background",
       {{0, 0, {' ', 0x17}}},
       {1, 0},
       true,
       1,
       1,
       0,
       Cost(CapBackground, 4)},
      {"a blank on black is no blank in the default colours: the background",
       {{0, 0, {' ', 0x0E}}},
       {1, 0},
       true,
       1,
       1,
       0,
       Cost(CapBackground, 0)},
      {"white on black: the bright foreground and the black background",
       {{0, 0, {'A', 0x0F}}},
       {1, 0},
       true,
       1,
       1,
       0,
       Cost(CapForeground, 15) + Cost(CapBackground, 0)},
      {"a frame corner is three UTF-8 bytes", {{0, 0, {0xC9, 0x07}}}, {1, 0}, true, 1, 3, 0, 0},
      {"hiding the cursor costs civis and no move",
       {},
       {40, 12},
       false,
       0,
       0,
       caps_[CapCursorInvisible].size(),
       0},
      {"a visible cursor moved: the absolute move",
       {},
       {40, 12},
       true,
       0,
       0,
       Cost(CapCursorAddress, 12, 40),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Cell> wanted = shown_.cells;
    for (const Change& change : c.changes)
      wanted[change.row * kColumns + change.column] = change.cell;
    const UpdateBound bound =
        LowerBound(shown_, wanted.data(), c.cursor, c.visible, c.visible, caps_);
    EXPECT_EQ(bound.changed_cells, c.cells);
    EXPECT_EQ(bound.glyph_bytes, c.glyph_bytes);
    EXPECT_EQ(bound.cursor_bytes, c.cursor_bytes);
    EXPECT_EQ(bound.colour_bytes, c.colour_bytes);
  }
}

TEST_F(LowerBoundTest, UnknownScreenAndPenAreChargedInFull) {
  shown_.cells_known = false;
  shown_.cursor_known = false;
  shown_.pen_known = false;
  const std::vector<Cell> wanted(kColumns * kRows, Cell{' ', 0x07});
  const UpdateBound bound = LowerBound(shown_, wanted.data(), {0, 0}, true, true, caps_);
  EXPECT_EQ(bound.changed_cells, static_cast<std::size_t>(kColumns * kRows));
  EXPECT_EQ(bound.glyph_bytes, static_cast<std::size_t>(kColumns * kRows));
  // sgr0 once: the start colours are the terminal's defaults.
  EXPECT_EQ(bound.colour_bytes, caps_[CapExitAttributes].size());
  // home to start; each later row is reached with cr and a line feed from the
  // last column, where the cursor stays with auto-margins off; home at the end.
  EXPECT_EQ(bound.cursor_bytes,
            caps_[CapCursorHome].size() +
                (kRows - 1) * (caps_[CapCarriageReturn].size() + caps_[CapCursorDown].size()) +
                caps_[CapCursorHome].size());
}

}  // namespace

// On eight colours a bright foreground is bold, which only sgr0 ends: a
// blank after it drawn by a background change alone would leave bold on for
// the glyph that follows, so the bound pays sgr0 once, at the blank.
TEST(LowerBound, PaysForTheCheapestSequenceOfPens) {
  TerminalCaps caps;
  if (LoadTerminalCaps("xterm", nullptr, caps) != CapsLoad::Loaded || caps.colours != 8) {
    GTEST_SKIP() << "no eight-colour terminfo entry for xterm";
  }
  ShownScreen shown;
  ForgetShownScreen(shown, kColumns, kRows);
  shown.cells_known = true;
  // Green on black: explicit colours, which a background change alone reaches.
  shown.cells.assign(kColumns * kRows, Cell{' ', 0x02});
  shown.cells[0] = Cell{'A', 0x1F};
  shown.cursor_known = true;
  shown.pen_known = true;
  shown.pen = PenForAttribute(0x1F, caps);
  ASSERT_TRUE(shown.pen.bold);
  shown.visibility_known = true;
  std::vector<Cell> wanted(kColumns * kRows, Cell{' ', 0x02});
  wanted[1] = Cell{'B', 0x02};
  shown.cells[1] = Cell{' ', 0x17};
  const UpdateBound bound = LowerBound(shown, wanted.data(), {2, 0}, true, true, caps);
  EXPECT_EQ(bound.changed_cells, 2u);
  EXPECT_EQ(bound.colour_bytes, caps[CapExitAttributes].size() +
                                    caps.Expand(CapForeground, 2).size() +
                                    caps.Expand(CapBackground, 0).size());
}
