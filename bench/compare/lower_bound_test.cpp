// The lower bound on hand-worked updates of an xterm-256color screen: which
// capabilities it charges for moves, colours and glyphs, so that the bound
// the benchmark compares the renderer with is neither free nor padded.
#include "lower_bound.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminal_charset.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// Bytes as text, escapes shown as \e and other controls in hex.
std::string Escaped(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    if (code == 0x1B) {
      text += "\\e";
    } else if (code < 0x20 || code == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      text += std::string("\\x") + kHex[code >> 4] + kHex[code & 15];
    } else {
      text += byte;
    }
  }
  return text;
}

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

TEST_F(LowerBoundTest, ChargesTheCheapestWayToEachPicture) {
  struct Case {
    const char* label;
    std::vector<Change> changes;
    CellPosition cursor;
    bool visible;
    std::size_t cells, bytes;
  };
  const std::size_t setab_blue = Cost(CapBackground, 4);
  const std::size_t setaf_grey = Cost(CapForeground, 7);
  std::vector<Change> blue_blanks;
  for (int column = 0; column < 30; ++column) blue_blanks.push_back({column, 0, {' ', 0x17}});
  std::vector<Change> blue_row_with_glyph;
  for (int column = 0; column < kColumns; ++column) {
    blue_row_with_glyph.push_back(
        {column, 0, {static_cast<std::uint8_t>(column == 40 ? 'A' : ' '), 0x17}});
  }
  std::vector<Change> twenty_x, twenty_double_lines, twenty_e_acute;
  for (int column = 0; column < 20; ++column) {
    twenty_x.push_back({column, 0, {'X', 0x07}});
    twenty_double_lines.push_back({column, 0, {0xCD, 0x07}});
    twenty_e_acute.push_back({column, 0, {0x82, 0x07}});
  }
  const Case cases[] = {
      {"nothing changed", {}, {0, 0}, true, 0, 0},
      {"a glyph at the cursor, the cursor after it", {{0, 0, {'A', 0x07}}}, {1, 0}, true, 1, 1},
      {"a run of three, the cursor where it ended",
       {{0, 0, {'A', 0x07}}, {1, 0, {'B', 0x07}}, {2, 0, {'C', 0x07}}},
       {3, 0},
       true,
       3,
       3},
      {"further along the row: a column or forward move, not ten rewritten blanks",
       {{10, 0, {'A', 0x07}}},
       {11, 0},
       true,
       1,
       1 + std::min(Cost(CapColumnAddress, 10), Cost(CapParmRight, 10))},
      {"three cells along: rewriting the three blanks beats cuf",
       {{3, 0, {'A', 0x07}}},
       {4, 0},
       true,
       1,
       4},
      {"the next row's first cell: one line feed",
       {{0, 1, {'A', 0x07}}},
       {1, 1},
       true,
       1,
       1 + caps_[CapCursorDown].size()},
      {"a blank on blue needs only the background",
       {{0, 0, {' ', 0x17}}},
       {1, 0},
       true,
       1,
       1 + setab_blue},
      {"thirty blanks on blue: the background and ech, the cursor staying",
       blue_blanks,
       {0, 0},
       true,
       30,
       setab_blue + Cost(CapEraseChars, 30)},
      {"twenty equal glyphs: one and rep",
       twenty_x,
       {20, 0},
       true,
       20,
       1 + Cost(CapRepeatChar, 'X', 20) - 1},
      {"twenty double lines: rep repeats no glyph of three UTF-8 bytes, each is written",
       twenty_double_lines,
       {20, 0},
       true,
       20,
       20 * 3},
      {"twenty e acute: nor one of two", twenty_e_acute, {20, 0}, true, 20, 20 * 2},
      {"a blue row with one glyph: el, then the glyph written over the erased row",
       blue_row_with_glyph,
       {41, 0},
       true,
       kColumns,
       setab_blue + caps_[CapClearToEol].size() +
           std::min(Cost(CapColumnAddress, 40), Cost(CapParmRight, 40)) + setaf_grey + 1},
      {"a frame corner is three UTF-8 bytes", {{0, 0, {0xC9, 0x07}}}, {1, 0}, true, 1, 3},
      {"hiding the cursor costs civis and no move",
       {},
       {40, 12},
       false,
       0,
       caps_[CapCursorInvisible].size()},
      {"a visible cursor moved: the absolute move",
       {},
       {40, 12},
       true,
       0,
       Cost(CapCursorAddress, 12, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Cell> wanted = shown_.cells;
    for (const Change& change : c.changes)
      wanted[change.row * kColumns + change.column] = change.cell;
    const UpdateBound bound =
        LowerBound(shown_, wanted.data(), c.cursor, c.visible, c.visible, caps_);
    EXPECT_EQ(bound.changed_cells, c.cells);
    EXPECT_EQ(bound.bytes, c.bytes);
  }
}

// In Latin-1, e acute is one byte but above 7Fh, which rep does not
// repeat; a double line is q of the line-drawing set, which it does (the
// terminal may be in that set already: the renderer's state names none).
TEST_F(LowerBoundTest, RepeatsOnlyPrintableAsciiInAnEightBitSet) {
  caps_.SetCharset(MakeTerminalCharset("ISO-8859-1", caps_.LineDrawingPairs()));
  ASSERT_TRUE(caps_.Charset().uses_alternate);
  struct Case {
    const char* label;
    std::uint8_t glyph;  // code page 437
    std::size_t bytes;
  };
  const Case cases[] = {
      {"twenty e acute, each written", 0x82, 20},
      {"twenty double lines: q and rep", 0xCD, 1 + Cost(CapRepeatChar, 'q', 20) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Cell> wanted = shown_.cells;
    for (int column = 0; column < 20; ++column) wanted[column] = Cell{c.glyph, 0x07};
    const UpdateBound bound = LowerBound(shown_, wanted.data(), {20, 0}, true, true, caps_);
    EXPECT_EQ(bound.changed_cells, 20u);
    EXPECT_EQ(bound.bytes, c.bytes);
  }
}

// An unknown screen: sgr0 and home, one blank written (ed is never sent from
// home), ed from the second cell, and one step back.
TEST_F(LowerBoundTest, UnknownScreenIsErasedRowAndRest) {
  shown_.cells_known = false;
  shown_.cursor_known = false;
  shown_.pen_known = false;
  const std::vector<Cell> wanted(kColumns * kRows, Cell{' ', 0x07});
  const UpdateBound bound = LowerBound(shown_, wanted.data(), {0, 0}, true, true, caps_);
  EXPECT_EQ(bound.changed_cells, static_cast<std::size_t>(kColumns * kRows));
  EXPECT_EQ(bound.bytes, caps_[CapExitAttributes].size() + caps_[CapCursorHome].size() + 1 +
                             caps_[CapClearToEos].size() + caps_[CapCursorLeft].size());
}

// An ech inside the ed in force: the cells after it on its row stay erased
// by the ed, so neither they nor the rows below are erased again.
TEST_F(LowerBoundTest, EchInsideAnEdLeavesTheRestErased) {
  shown_.cells_known = false;
  shown_.cursor_known = false;
  shown_.pen_known = false;
  std::vector<Cell> wanted(kColumns * kRows, Cell{' ', 0x07});
  for (int column = 19; column <= 59; ++column) wanted[9 * kColumns + column] = Cell{' ', 0x17};
  const UpdateBound bound = LowerBound(shown_, wanted.data(), {0, 0}, false, false, caps_);
  EXPECT_EQ(bound.bytes, caps_[CapCursorHome].size() + caps_[CapExitAttributes].size() + 1 +
                             caps_[CapClearToEos].size() + Cost(CapCursorAddress, 9, 19) +
                             Cost(CapBackground, 4) + Cost(CapEraseChars, 41) +
                             caps_[CapCursorInvisible].size());
}

// xterm's single lines are q and friends of its line-drawing set: smacs
// before them and rmacs before the next letter, from the set the terminal
// is in.
TEST_F(LowerBoundTest, PaysForSwitchingToTheLineDrawingSetAndBack) {
  ASSERT_TRUE(caps_.Charset().uses_alternate);
  ASSERT_EQ(caps_.Charset().glyphs[0xC4].bytes, "q");
  const std::size_t smacs = caps_[CapEnterAcs].size(), rmacs = caps_[CapExitAcs].size();
  std::vector<Cell> twenty_lines = shown_.cells, line_and_letter = shown_.cells;
  for (int column = 0; column < 20; ++column) twenty_lines[column] = Cell{0xC4, 0x07};
  line_and_letter[0] = Cell{0xC4, 0x07};
  line_and_letter[1] = Cell{'A', 0x07};
  std::vector<Cell> letter = shown_.cells;
  letter[0] = Cell{'A', 0x07};
  struct Case {
    const char* label;
    const std::vector<Cell>& wanted;
    int set;  // the terminal's set before
    CellPosition cursor;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"twenty single lines: smacs, q and rep",
       twenty_lines,
       0,
       {20, 0},
       smacs + Cost(CapRepeatChar, 'q', 20)},
      {"the same from the line-drawing set: no switch",
       twenty_lines,
       1,
       {20, 0},
       Cost(CapRepeatChar, 'q', 20)},
      {"a line and a letter: smacs, q, rmacs, A", line_and_letter, 0, {2, 0}, smacs + rmacs + 2},
      {"a letter from the line-drawing set: rmacs first", letter, 1, {1, 0}, rmacs + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<RunState> starts = StartsOf(shown_);
    starts[0].set = c.set;
    std::size_t cheapest = SIZE_MAX;
    for (const RunState& state :
         NextRunStates(shown_, starts, {c.wanted.data(), c.cursor, true, true}, caps_)) {
      cheapest = std::min(cheapest, state.bytes);
    }
    EXPECT_EQ(cheapest, c.bytes);
  }
}

// Two updates whose cheapest ways do not chain: thirty blanks on blue cost
// least by ech, which leaves the cursor where it was, but the glyph the
// second update puts after them is then a move away; a blank and rep end
// next to it. The whole run's bound takes the dearer first update, and is
// more than the first update's bound and the second's from its cheapest
// start together.
TEST_F(LowerBoundTest, WholeRunCarriesTheCursorIntoTheNextUpdate) {
  std::vector<Cell> first = shown_.cells;
  for (int column = 0; column < 30; ++column) first[column] = Cell{' ', 0x17};
  std::vector<Cell> second = first;
  second[30] = Cell{'A', 0x07};
  const std::size_t setab_blue = Cost(CapBackground, 4);
  const std::size_t ech = Cost(CapEraseChars, 30);
  const std::size_t blank_and_rep = 1 + Cost(CapRepeatChar, ' ', 29) - 1;
  const std::size_t to_column_30 = std::min(Cost(CapColumnAddress, 30), Cost(CapParmRight, 30));
  const std::size_t back_to_default = caps_[CapExitAttributes].size();
  ASSERT_LT(ech, blank_and_rep);
  ASSERT_LT(blank_and_rep, ech + to_column_30);

  struct Case {
    const char* label;
    std::vector<RunUpdate> updates;
    std::vector<std::size_t> bytes;  // each update's share
  };
  const Case cases[] = {
      {"the first update alone: ech", {{first.data(), {0, 0}, true, false}}, {setab_blue + ech}},
      {"both: a blank and rep, then the glyph where the cursor stands",
       {{first.data(), {0, 0}, true, false}, {second.data(), {31, 0}, true, true}},
       {setab_blue + ech, blank_and_rep - ech + back_to_default + 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RunBound bound = WholeRunBound(shown_, c.updates, caps_);
    EXPECT_EQ(bound.updates, c.bytes);
    std::size_t total = 0;
    for (const std::size_t bytes : c.bytes) total += bytes;
    EXPECT_EQ(bound.total, total);
  }
  // Each update on its own from the cheapest start comes to less.
  ShownScreen after_first = shown_;
  after_first.cells = first;
  after_first.cursor = {30, 0};
  after_first.pen = PenForAttribute(0x17, caps_);
  const UpdateBound alone = LowerBound(after_first, second.data(), {31, 0}, true, true, caps_);
  EXPECT_EQ(alone.bytes, back_to_default + 1);
  EXPECT_GT(WholeRunBound(shown_, cases[1].updates, caps_).total, setab_blue + ech + alone.bytes);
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
  EXPECT_EQ(bound.bytes, caps[CapExitAttributes].size() + caps.Expand(CapForeground, 2).size() +
                             caps.Expand(CapBackground, 0).size() + 2);
}

// Nothing the renderer sends can come in under the bound: random updates of
// windows, runs of blanks and text, opened and closed, on entries with and
// without bce, rep and auto-margins, each drawn by the renderer from what the
// terminal showed after the one before; and the whole run's bytes so far,
// every ten updates, none under the whole run's bound.
TEST(LowerBound, NoUpdateOfTheRendererComesInUnderIt) {
  constexpr int kSmallColumns = 24;
  constexpr int kSmallRows = 7;
  const std::uint8_t attributes[] = {0x07, 0x17, 0x1F, 0x70, 0x4E, 0x0F, 0x02};
  int entries_tried = 0;
  for (const char* term : {"xterm-256color", "xterm", "screen", "linux", "vt100", "ansi"}) {
    TerminalCaps caps;
    if (LoadTerminalCaps(term, nullptr, caps) != CapsLoad::Loaded) continue;
    ++entries_tried;
    SCOPED_TRACE(term);
    std::mt19937 random(20261222);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    ShownScreen shown;
    ForgetShownScreen(shown, kSmallColumns, kSmallRows);
    std::vector<Cell> picture(kSmallColumns * kSmallRows, Cell{' ', 0x07});
    const ShownScreen start = shown;
    std::vector<std::vector<Cell>> pictures;
    std::vector<RunUpdate> run;
    std::size_t sent = 0;
    for (int update = 0; update < 100; ++update) {
      SCOPED_TRACE(update);
      if (update % 40 == 39) ForgetShownScreen(shown, kSmallColumns, kSmallRows);
      for (int area = below(3); area >= 0; --area) {
        const int top = below(kSmallRows), left = below(kSmallColumns);
        const int bottom = top + below(kSmallRows - top),
                  right = left + below(kSmallColumns - left);
        const std::uint8_t attribute = attributes[below(sizeof attributes)];
        const int kind = below(4);  // blanks, one glyph repeated, text, a frame
        for (int row = top; row <= bottom; ++row) {
          for (int column = left; column <= right; ++column) {
            std::uint8_t character = ' ';
            if (kind == 1) character = 'x';
            if (kind == 2)
              character = below(3) == 0 ? ' ' : static_cast<std::uint8_t>('a' + below(4));
            if (kind == 3 && (row == top || row == bottom || column == left || column == right)) {
              character = 0xCD;
            }
            picture[row * kSmallColumns + column] = Cell{character, attribute};
          }
        }
      }
      const CellPosition cursor{static_cast<std::uint8_t>(below(kSmallColumns)),
                                static_cast<std::uint8_t>(below(kSmallRows))};
      const bool visible = below(2) == 0;
      const ShownScreen before = shown;
      WantedScreen wanted;
      wanted.cells = picture.data();
      wanted.cursor = cursor;
      wanted.shape = visible ? CursorShape{6, 7} : CursorShape{0x20, 0};
      const std::string bytes = RenderUpdate(shown, wanted, caps);
      const UpdateBound bound = LowerBound(before, picture.data(), cursor, visible, visible, caps);
      ASSERT_GE(bytes.size(), bound.bytes) << "the renderer sent " << Escaped(bytes);
      // The whole run so far, from the screen as it was when the run began.
      pictures.push_back(picture);
      run.push_back({nullptr, cursor, visible, visible, update % 40 == 39});
      sent += bytes.size();
      if (update % 10 == 9) {
        for (std::size_t k = 0; k < run.size(); ++k) run[k].wanted = pictures[k].data();
        const RunBound whole = WholeRunBound(start, run, caps);
        ASSERT_GE(sent, whole.total);
        std::size_t sum = 0;
        for (const std::size_t share : whole.updates) sum += share;
        ASSERT_EQ(sum, whole.total);
      }
    }
  }
  if (entries_tried == 0) GTEST_SKIP() << "none of the terminfo entries is installed";
}
