// The erase the renderer chooses for a run of wanted blanks, as the pass is
// handed it before anything is sent: which erase, from which cell, and how
// far it leaves the picture as wanted.
#include "platform/render_erases.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "platform/render_screens.h"
#include "platform/render_state.h"
#include "platform/terminal_caps.h"

namespace {

constexpr int kColumns = 20;
constexpr int kRows = 3;

TEST(ChooseErase, TheShortestEraseOrNoneWhereWritingCostsNoMore) {
  struct Case {
    const char* label;
    int from, to;    // the wanted blanks, cell indexes [from, to), on a screen of X
    int shown_from;  // blanks already shown (and wanted) from here up to from
    CellPosition cursor;
    std::optional<TerminalCapability> erase;  // nullopt: the blanks are written
    int start, end;
  };
  const Case cases[] = {
      {"one blank between glyphs is written", 25, 26, 25, {5, 1}, std::nullopt, 0, 0},
      {"blanks to the row's end take el", 25, 40, 25, {0, 0}, CapClearToEol, 25, 40},
      {"blanks inside a row take ech for the run", 22, 37, 22, {0, 0}, CapEraseChars, 22, 37},
      {"blanks to the screen's end take ed, first of the ties with el",
       25,
       60,
       25,
       {0, 0},
       CapClearToEos,
       25,
       60},
      {"ed starts on the blanks to the left where the cursor stands",
       45,
       60,
       41,
       {1, 2},
       CapClearToEos,
       41,
       60},
      {"ed starts on an earlier row of the blank suffix where the cursor stands",
       45,
       60,
       25,
       {10, 1},
       CapClearToEos,
       30,
       60},
  };
  TerminalCaps caps = AnsiTerminalCaps();
  caps.Set(CapEraseChars, "\x1b[%p1%dX");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ShownScreen shown;
    ForgetShownScreen(shown, kColumns, kRows);
    shown.cells_known = true;
    shown.cells.assign(kColumns * kRows, Cell{'X', 0x07});
    shown.cursor_known = true;
    shown.cursor = c.cursor;
    shown.pen_known = true;
    shown.pen = PenForAttribute(0x07, caps);
    std::vector<Cell> wanted_cells = shown.cells;
    for (int index = c.from; index < c.to; ++index) wanted_cells[index] = Cell{' ', 0x07};
    for (int index = c.shown_from; index < c.from; ++index) {
      wanted_cells[index] = shown.cells[index] = Cell{' ', 0x07};
    }
    WantedScreen wanted;
    wanted.cells = wanted_cells.data();
    const RenderState state(shown, wanted, caps);
    const std::optional<EraseChoice> choice = ChooseErase(state, c.from);
    ASSERT_EQ(choice.has_value(), c.erase.has_value());
    if (!choice) continue;
    EXPECT_EQ(choice->erase, *c.erase);
    EXPECT_EQ(*choice->bytes, c.erase == CapEraseChars ? caps.Expand(CapEraseChars, c.to - c.from)
                                                       : caps[*c.erase]);
    EXPECT_EQ(choice->start, c.start);
    EXPECT_EQ(choice->end, c.end);
  }
}

// The pass writes a lone blank between differing glyphs along with them on
// LoneBlankWritten's word, which must be ChooseErase's: on entries whose
// shortest erase is longer than a blank, as long as one, or missing, every
// such blank is written.
TEST(ChooseErase, ALoneBlankIsWrittenWhereLoneBlankWrittenSaysSo) {
  struct Entry {
    const char* label;
    const char* el;
    const char* ech;
  };
  const Entry entries[] = {
      {"el and ech", "\x1b[K", "\x1b[%p1%dX"},
      {"a one-byte el", "\x05", nullptr},
      {"no erase inside a row", nullptr, nullptr},
  };
  const std::uint8_t attributes[] = {0x07, 0x17, 0x70};
  std::mt19937 random(25);
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.label);
    TerminalCaps caps = AnsiTerminalCaps();
    caps.Set(CapClearToEol, entry.el);
    caps.Set(CapEraseChars, entry.ech);
    int checked = 0;
    for (int round = 0; round < 200; ++round) {
      ShownScreen shown;
      ForgetShownScreen(shown, kColumns, kRows);
      shown.cells_known = true;
      shown.cells.assign(kColumns * kRows, Cell{});
      std::vector<Cell> wanted_cells(kColumns * kRows);
      for (int index = 0; index < kColumns * kRows; ++index) {
        const auto pick = [&]() {
          const std::uint8_t attribute = attributes[random() % 3];
          return Cell{random() % 2 == 0 ? std::uint8_t{' '} : std::uint8_t{'a'}, attribute};
        };
        shown.cells[index] = pick();
        wanted_cells[index] = pick();
      }
      WantedScreen wanted;
      wanted.cells = wanted_cells.data();
      for (int index = kColumns; index < 2 * kColumns - 1; ++index) {
        shown.cursor_known = true;
        shown.cursor = {static_cast<std::uint8_t>(index % kColumns), 1};
        shown.pen_known = true;
        shown.pen = PenForAttribute(wanted_cells[index].attribute, caps);
        const RenderState state(shown, wanted, caps);
        if (!state.CanErase(wanted_cells[index]) || !state.Differs(index) ||
            IsBlank(wanted_cells[index + 1].character) || !state.Differs(index + 1)) {
          continue;
        }
        ++checked;
        EXPECT_TRUE(LoneBlankWritten(state, index)) << "at " << index;
        EXPECT_FALSE(ChooseErase(state, index).has_value()) << "at " << index;
      }
    }
    EXPECT_GT(checked, 50);
  }
}

}  // namespace
