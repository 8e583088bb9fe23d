// The renderer over grids, attributes, cursors and terminals taken from the
// input, its output fed into libvterm: after every update the emulator must
// show each cell's code page 437 glyph in the pen the renderer gives its
// attribute, the cursor where the grid has it, and must never have
// scrolled, rung or changed a mode; an unchanged grid must then send nothing.
#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/cp437.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_render.h"
#include "support/vterm_emulator.h"

namespace {

// The terminals the renderer is driven on; those without a terminfo entry
// on this machine are left out.
struct Display {
  const char* term;      // null: the ANSI fallback
  const char* no_color;  // NO_COLOR
  bool strip_shortcuts;  // no ech, rep, hpa, vpa, ed or parameterised moves
};

const Display kDisplays[] = {
    {"xterm-256color", nullptr, false}, {"xterm-256color", nullptr, true},
    {"xterm-256color", "1", false},  // grey
    {"xterm", nullptr, false},       // 8 colours, bce
    {"linux", nullptr, false},          {"xterm-mono", nullptr, false},
    {"vt100", nullptr, false},          {"screen", nullptr, false},
    {nullptr, nullptr, false},
};

const std::vector<TerminalCaps>& LoadedDisplays() {
  static const std::vector<TerminalCaps> loaded = [] {
    std::vector<TerminalCaps> all;
    for (const Display& display : kDisplays) {
      TerminalCaps caps;
      const CapsLoad load = LoadTerminalCaps(display.term, display.no_color, caps);
      if (display.term != nullptr && load != CapsLoad::Loaded) continue;
      if (display.strip_shortcuts) {
        for (TerminalCapability cap :
             {CapEraseChars, CapRepeatChar, CapColumnAddress, CapRowAddress, CapParmUp, CapParmDown,
              CapParmLeft, CapParmRight, CapClearToEos}) {
          caps.Set(cap, nullptr);
        }
      }
      all.push_back(caps);
    }
    return all;
  }();
  return loaded;
}

bool IsBlank(std::uint8_t character) { return character == 0 || character == ' '; }

// The cell shows its glyph in its pen; a blank shows only its background,
// unless reverse video makes the foreground the colour seen.
void RequireCellShown(Cell wanted, const VTermScreenCell& shown, const TerminalCaps& caps,
                      int column, int row) {
  const char32_t glyph = shown.chars[0] == 0 ? U' ' : shown.chars[0];
  FUZZ_REQUIRE(
      glyph == Cp437CodePoint(wanted.character) && (shown.chars[0] == 0 || shown.chars[1] == 0),
      "cell (%d, %d) wants byte %u, shows U+%04X", column, row, unsigned{wanted.character},
      static_cast<unsigned>(shown.chars[0]));
  const TerminalPen pen = PenForAttribute(wanted.attribute, caps);
  const int background = VtermColourIndex(shown.bg, false);
  const bool reverse = shown.attrs.reverse != 0;
  FUZZ_REQUIRE(background == pen.background && reverse == pen.reverse,
               "cell (%d, %d) attribute %02X: background %d reverse %d, should be %d %d", column,
               row, unsigned{wanted.attribute}, background, reverse, pen.background, pen.reverse);
  if (IsBlank(wanted.character) && !pen.reverse) return;
  const bool bold = shown.attrs.bold != 0;
  const bool blink = shown.attrs.blink != 0;
  FUZZ_REQUIRE(bold == pen.bold && blink == pen.blink,
               "cell (%d, %d) attribute %02X: bold %d blink %d, should be %d %d", column, row,
               unsigned{wanted.attribute}, bold, blink, pen.bold, pen.blink);
  if (IsBlank(wanted.character)) return;
  const int foreground = VtermColourIndex(shown.fg, true);
  FUZZ_REQUIRE(foreground == pen.foreground,
               "cell (%d, %d) attribute %02X: foreground %d, should be %d", column, row,
               unsigned{wanted.attribute}, foreground, pen.foreground);
}

// Reads the input as a sequence of small numbers; zeros once it runs out.
class InputBytes {
 public:
  InputBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  int Below(int n) { return Next() % n; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class RenderRun {
 public:
  RenderRun(const TerminalCaps& caps, int columns, int rows)
      : caps_(caps),
        columns_(columns),
        rows_(rows),
        cells_(static_cast<std::size_t>(columns) * rows, Cell{' ', 0x07}),
        emulator_(columns, rows) {
    ForgetShownScreen(shown_, static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows));
    emulator_.Feed(RenderStart(caps_));
  }

  Cell& At(int column, int row) {
    return cells_[static_cast<std::size_t>(row) * columns_ + column];
  }

  void Step(InputBytes& in) {
    switch (in.Below(8)) {
      case 0: {  // a rectangle of one cell value
        const int left = in.Below(columns_), top = in.Below(rows_);
        const int right = left + in.Below(columns_ - left), bottom = top + in.Below(rows_ - top);
        const Cell cell{in.Next(), in.Next()};
        for (int row = top; row <= bottom; ++row) {
          for (int column = left; column <= right; ++column) At(column, row) = cell;
        }
        break;
      }
      case 1: {  // a run of text in one attribute
        int column = in.Below(columns_);
        const int row = in.Below(rows_);
        const std::uint8_t attribute = in.Next();
        for (int count = in.Below(64); count > 0 && column < columns_; --count) {
          At(column++, row) = Cell{in.Next(), attribute};
        }
        break;
      }
      case 2: {  // one cell
        const int column = in.Below(columns_), row = in.Below(rows_);
        At(column, row) = Cell{in.Next(), in.Next()};
        break;
      }
      case 3: {  // a rectangle scrolled up by one row
        const int left = in.Below(columns_), top = in.Below(rows_);
        const int right = left + in.Below(columns_ - left), bottom = top + in.Below(rows_ - top);
        const std::uint8_t attribute = in.Next();
        for (int row = top; row < bottom; ++row) {
          for (int column = left; column <= right; ++column) At(column, row) = At(column, row + 1);
        }
        for (int column = left; column <= right; ++column)
          At(column, bottom) = Cell{' ', attribute};
        break;
      }
      case 4:
        cursor_ = {static_cast<std::uint8_t>(in.Below(columns_)),
                   static_cast<std::uint8_t>(in.Below(rows_))};
        break;
      case 5: shape_ = in.Below(2) == 0 ? CursorShape{0x20, 0} : CursorShape{6, 7}; break;
      case 6: Update(false); break;
      default:  // the window size signal: the next update repaints all
        ForgetShownScreen(shown_, static_cast<std::uint8_t>(columns_),
                          static_cast<std::uint8_t>(rows_));
        break;
    }
  }

  void Update(bool leaving) {
    WantedScreen wanted;
    wanted.cells = cells_.data();
    wanted.cursor = cursor_;
    wanted.shape = shape_;
    wanted.place_hidden_cursor = leaving;
    emulator_.Feed(RenderUpdate(shown_, wanted, caps_));
    ++updates_;
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < columns_; ++column) {
        RequireCellShown(At(column, row), emulator_.CellAt(column, row), caps_, column, row);
      }
    }
    const bool visible = (shape_.start & 0x20) == 0;
    if (caps_.Has(CapCursorInvisible)) {
      FUZZ_REQUIRE(emulator_.cursor_visible == visible,
                   "update %d: the cursor's visibility is wrong", updates_);
    }
    if (visible || leaving) {
      const VTermPos at = emulator_.Cursor();
      FUZZ_REQUIRE(at.col == cursor_.column && at.row == cursor_.row,
                   "update %d: the cursor stands at (%d, %d), should be (%d, %d)", updates_, at.col,
                   at.row, cursor_.column, cursor_.row);
    }
    FUZZ_REQUIRE(emulator_.scrolls == 0, "update %d: the terminal scrolled", updates_);
    FUZZ_REQUIRE(emulator_.bells == 0, "update %d: the terminal rang", updates_);
    FUZZ_REQUIRE(emulator_.mode_changes == 0, "update %d: the terminal changed a mode", updates_);
    const std::string again = RenderUpdate(shown_, wanted, caps_);
    FUZZ_REQUIRE(again.empty(), "update %d: the unchanged grid sent %zu more bytes", updates_,
                 again.size());
  }

  void Finish() {
    Update(true);
    emulator_.Feed(RenderFinish(caps_));
    if (caps_.Has(CapCursorNormal)) {
      FUZZ_REQUIRE(emulator_.cursor_visible, "the cursor is hidden after the finish");
    }
    FUZZ_REQUIRE(emulator_.scrolls == 0 && emulator_.mode_changes == 0,
                 "the finish scrolled or changed a mode");
  }

 private:
  const TerminalCaps& caps_;
  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  CellPosition cursor_;
  CursorShape shape_;
  ShownScreen shown_;
  VtermEmulator emulator_;
  int updates_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputBytes in(data, size);
  const std::vector<TerminalCaps>& displays = LoadedDisplays();
  if (displays.empty()) FuzzFailure("no terminal could be loaded");
  const TerminalCaps& caps = displays[in.Next() % displays.size()];
  // The program refuses terminals below 80 x 24.
  const int columns = 80 + in.Below(41);
  const int rows = 24 + in.Below(13);
  RenderRun run(caps, columns, rows);
  for (int steps = 0; !in.Empty() && steps < 2000; ++steps) run.Step(in);
  run.Finish();
  return 0;
}
