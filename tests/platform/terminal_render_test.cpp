// The renderer checked by its effect: its bytes are fed into libvterm, a
// real terminal emulator of the same size, and the emulator's screen must
// equal the grid, glyph by glyph and colour by colour, after every update.
#include "platform/terminal_render.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_charset.h"
#include "support/vterm_emulator.h"

namespace {

bool IsBlank(std::uint8_t character) { return character == 0 || character == ' '; }

// glyph count times over.
std::string Repeat(const std::string& glyph, int count) {
  std::string run;
  for (int i = 0; i < count; ++i) run += glyph;
  return run;
}

std::string Describe(const VTermScreenCell& cell) {
  std::ostringstream out;
  out << "U+" << std::hex << cell.chars[0] << std::dec << " fg " << VtermColourIndex(cell.fg, true)
      << " bg " << VtermColourIndex(cell.bg, false) << (cell.attrs.bold ? " bold" : "")
      << (cell.attrs.blink ? " blink" : "") << (cell.attrs.reverse ? " reverse" : "");
  return out.str();
}

// What the emulator shows for a code page 437 byte: its glyph on a UTF-8
// terminal; elsewhere the byte the charset sends, read as Latin-1, or as
// the VT100 line-drawing character it stands for in the line-drawing set.
char32_t ShownCodePoint(std::uint8_t byte, const TerminalCaps& caps) {
  const TerminalCharset& charset = caps.Charset();
  if (charset.utf8) return Cp437CodePoint(byte);
  const TerminalGlyph& glyph = charset.glyphs[byte];
  const auto sent = static_cast<unsigned char>(glyph.bytes[0]);
  if (!glyph.alternate) return sent;
  switch (sent) {
    case 'j': return U'\u2518';
    case 'k': return U'\u2510';
    case 'l': return U'\u250c';
    case 'm': return U'\u2514';
    case 'n': return U'\u253c';
    case 'q': return U'\u2500';
    case 't': return U'\u251c';
    case 'u': return U'\u2524';
    case 'v': return U'\u2534';
    case 'w': return U'\u252c';
    case 'x': return U'\u2502';
    default: return sent;
  }
}

// Compares one cell with the pen its attribute is drawn in (the pens
// themselves are checked by PenForAttribute's own test). A blank shows only
// its background (reverse video makes that the foreground colour, with its
// intensity).
bool CellMatches(Cell wanted, const VTermScreenCell& shown, const TerminalCaps& caps) {
  const TerminalPen look = PenForAttribute(wanted.attribute, caps);
  const char32_t glyph = shown.chars[0] == 0 ? U' ' : shown.chars[0];
  if (glyph != ShownCodePoint(wanted.character, caps)) return false;
  if (shown.chars[0] != 0 && shown.chars[1] != 0) return false;
  if (VtermColourIndex(shown.bg, false) != look.background) return false;
  if ((shown.attrs.reverse != 0) != look.reverse) return false;
  if (IsBlank(wanted.character) && !look.reverse) return true;
  if (IsBlank(wanted.character)) {
    return (shown.attrs.bold != 0) == look.bold && (shown.attrs.blink != 0) == look.blink;
  }
  return VtermColourIndex(shown.fg, true) == look.foreground &&
         (shown.attrs.bold != 0) == look.bold && (shown.attrs.blink != 0) == look.blink;
}

// The grid the console would own, and the cursor.
struct Picture {
  int columns;
  int rows;
  std::vector<Cell> cells;
  CellPosition cursor;
  CursorShape shape;

  Picture(int c, int r)
      : columns(c), rows(r), cells(static_cast<std::size_t>(c) * r, Cell{' ', 0x07}) {}
  Cell& At(int column, int row) { return cells[static_cast<std::size_t>(row) * columns + column]; }

  void Fill(int left, int top, int right, int bottom, Cell cell) {
    for (int row = top; row <= bottom; ++row) {
      for (int column = left; column <= right; ++column) At(column, row) = cell;
    }
  }
  void Text(int column, int row, const std::string& text, std::uint8_t attribute) {
    for (unsigned char character : text) {
      if (column >= columns) break;
      At(column++, row) = Cell{character, attribute};
    }
    cursor = {static_cast<std::uint8_t>(column < columns ? column : columns - 1),
              static_cast<std::uint8_t>(row)};
  }
  // A double frame with a blank interior, as a framed window is drawn.
  void Frame(int left, int top, int right, int bottom, std::uint8_t attribute) {
    Fill(left, top, right, bottom, Cell{' ', attribute});
    Fill(left + 1, top, right - 1, top, Cell{0xCD, attribute});
    Fill(left + 1, bottom, right - 1, bottom, Cell{0xCD, attribute});
    Fill(left, top + 1, left, bottom - 1, Cell{0xBA, attribute});
    Fill(right, top + 1, right, bottom - 1, Cell{0xBA, attribute});
    At(left, top) = Cell{0xC9, attribute};
    At(right, top) = Cell{0xBB, attribute};
    At(left, bottom) = Cell{0xC8, attribute};
    At(right, bottom) = Cell{0xBC, attribute};
    cursor = {static_cast<std::uint8_t>(left + 1), static_cast<std::uint8_t>(top + 1)};
  }
  // Scrolls a rectangle up by one row, a blank row in attribute at its foot.
  void ScrollUp(int left, int top, int right, int bottom, std::uint8_t attribute) {
    for (int row = top; row < bottom; ++row) {
      for (int column = left; column <= right; ++column) At(column, row) = At(column, row + 1);
    }
    Fill(left, bottom, right, bottom, Cell{' ', attribute});
  }
};

// The first place where bytes hold the entry's rep after a byte other than
// printable ASCII, the last byte of the glyph it would repeat: that byte in
// hex and the count; empty where there is none. Terminals that repeat only
// ASCII (tmux) leave such a run out.
std::string RepeatAfterOtherThanAscii(const std::string& bytes, const TerminalCaps& caps) {
  if (!caps.Has(CapRepeatChar)) return "";
  for (int count = 2; count <= 255; ++count) {
    const std::string probe = caps.Expand(CapRepeatChar, 'A', count);
    if (probe.size() < 2 || probe[0] != 'A') continue;
    const std::string tail = probe.substr(1);
    for (std::size_t at = bytes.find(tail); at != std::string::npos;
         at = bytes.find(tail, at + 1)) {
      const int before = at == 0 ? -1 : static_cast<unsigned char>(bytes[at - 1]);
      if (before >= 0x20 && before <= 0x7E) continue;
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", before < 0 ? 0 : before);
      return std::string(before < 0 ? "nothing" : hex) + " repeated " + std::to_string(count) +
             " times at byte " + std::to_string(at);
    }
  }
  return "";
}

// Renders picture into the emulator and checks the result after each update.
class RenderCheck {
 public:
  RenderCheck(const TerminalCaps& caps, int columns, int rows)
      : caps_(caps),
        picture(columns, rows),
        emulator_(columns, rows,
                  caps.Charset().utf8 ? VtermEncoding::Utf8 : VtermEncoding::Latin1) {
    ForgetShownScreen(shown_, static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows));
    emulator_.Feed(RenderStart(caps_));
  }

  // Renders and compares; returns the bytes sent.
  std::string Update(const std::string& label) {
    SCOPED_TRACE(label);
    WantedScreen wanted;
    wanted.cells = picture.cells.data();
    wanted.cursor = picture.cursor;
    wanted.shape = picture.shape;
    const std::string bytes = RenderUpdate(shown_, wanted, caps_);
    emulator_.Feed(bytes);
    ExpectScreenMatches();
    EXPECT_EQ(RepeatAfterOtherThanAscii(bytes, caps_), "") << "rep after a glyph not of ASCII";
    if (caps_.Charset().uses_alternate) {
      // The update ends in the normal set.
      const std::size_t enter = bytes.rfind(caps_[CapEnterAcs]);
      if (enter != std::string::npos) {
        EXPECT_NE(bytes.find(caps_[CapExitAcs], enter + caps_[CapEnterAcs].size()),
                  std::string::npos)
            << "the update ends in the line-drawing set";
      }
    }
    // What was sent is what the renderer thinks is shown: nothing more to do.
    EXPECT_EQ(RenderUpdate(shown_, wanted, caps_), "") << "a second update of the same grid";
    return bytes;
  }

  void ExpectScreenMatches() {
    int mismatches = 0;
    for (int row = 0; row < picture.rows && mismatches < 3; ++row) {
      for (int column = 0; column < picture.columns && mismatches < 3; ++column) {
        const Cell wanted = picture.At(column, row);
        const VTermScreenCell shown = emulator_.CellAt(column, row);
        if (!CellMatches(wanted, shown, caps_)) {
          ++mismatches;
          ADD_FAILURE() << "cell (" << column << ", " << row << ") wants byte "
                        << int(wanted.character) << " attribute " << std::hex
                        << int(wanted.attribute) << std::dec << ", shows " << Describe(shown);
        }
      }
    }
    const bool visible = (picture.shape.start & 0x20) == 0;
    if (caps_.Has(CapCursorInvisible)) {
      EXPECT_EQ(emulator_.cursor_visible, visible);
    }
    if (visible) {
      const VTermPos cursor = emulator_.Cursor();
      EXPECT_EQ(cursor.col, picture.cursor.column);
      EXPECT_EQ(cursor.row, picture.cursor.row);
    }
    EXPECT_EQ(emulator_.scrolls, 0) << "the terminal scrolled";
    EXPECT_EQ(emulator_.bells, 0) << "a cell rang the bell";
    EXPECT_EQ(emulator_.mode_changes, 0) << "a cell changed a terminal mode";
    for (const std::string& unhandled : emulator_.unhandled) {
      EXPECT_FALSE(unhandled.starts_with("control ")) << "a cell sent a " << unhandled;
    }
  }

  // What the renderer takes the terminal to show.
  ShownScreen& Shown() { return shown_; }

  const TerminalCaps& caps_;
  Picture picture;

 private:
  ShownScreen shown_;
  VtermEmulator emulator_;
};

// The displays the renderer is checked on.
struct Display {
  const char* label;
  const char* term;               // null: the ANSI fallback
  const char* no_color;           // NO_COLOR
  bool strip_shortcuts;           // drop ech, rep, hpa, vpa and the parameterised moves
  const char* codeset = nullptr;  // the locale's; null: UTF-8
  bool no_line_drawing = false;   // drop acsc, smacs and rmacs
};

const Display kDisplays[] = {
    {"xterm-256color", "xterm-256color", nullptr, false},
    {"xterm-256color without shortcuts", "xterm-256color", nullptr, true},
    {"linux console, 8 colours", "linux", nullptr, false},
    {"ANSI fallback, no bce", nullptr, nullptr, false},
    {"xterm-256color with NO_COLOR", "xterm-256color", "1", false},
    {"xterm-mono", "xterm-mono", nullptr, false},
    {"vt100, delay padding in its strings", "vt100", nullptr, false},
    {"screen: auto-margins that stay on, no bce", "screen", nullptr, false},
    {"xterm-256color in Latin-1: ESC ( 0 and sgr0 leaving it", "xterm-256color", nullptr, false,
     "ISO-8859-1"},
    {"xterm-256color in Latin-1 without shortcuts", "xterm-256color", nullptr, true, "ISO-8859-1"},
    {"linux in Latin-1: SO and SI", "linux", nullptr, false, "ISO-8859-1"},
    {"vt100 in ASCII: enacs, SO and SI", "vt100", nullptr, false, "ANSI_X3.4-1968"},
    {"screen in Latin-1", "screen", nullptr, false, "ISO-8859-1"},
    {"xterm-256color in ASCII without line drawing", "xterm-256color", nullptr, false,
     "ANSI_X3.4-1968", true},
    {"ANSI fallback in Latin-1", nullptr, nullptr, false, "ISO-8859-1"},
};

void PrintTo(const Display& display, std::ostream* out) { *out << display.label; }

bool LoadDisplay(const Display& display, TerminalCaps& caps) {
  const CapsLoad load = LoadTerminalCaps(display.term, display.no_color, caps);
  if (display.term != nullptr && load != CapsLoad::Loaded) return false;
  if (display.strip_shortcuts) {
    for (TerminalCapability cap :
         {CapEraseChars, CapRepeatChar, CapColumnAddress, CapRowAddress, CapParmUp, CapParmDown,
          CapParmLeft, CapParmRight, CapClearToEos}) {
      caps.Set(cap, nullptr);
    }
  }
  if (display.no_line_drawing) {
    for (TerminalCapability cap : {CapAcsChars, CapEnterAcs, CapExitAcs, CapEnableAcs})
      caps.Set(cap, nullptr);
    caps.SetCharset(MakeTerminalCharset("UTF-8", ""));
  }
  if (display.codeset != nullptr)
    caps.SetCharset(MakeTerminalCharset(display.codeset, caps.LineDrawingPairs()));
  return true;
}

class RenderOnDisplay : public testing::TestWithParam<Display> {
 protected:
  void SetUp() override {
    if (!LoadDisplay(GetParam(), caps_))
      GTEST_SKIP() << "no terminfo entry for " << GetParam().term;
  }
  TerminalCaps caps_;
};

TEST_P(RenderOnDisplay, WindowsOpenAndCloseOverText) {
  RenderCheck check(caps_, 80, 25);
  Picture& p = check.picture;
  check.Update("first picture: the unknown screen is repainted");
  for (int row = 0; row < 25; ++row) {
    p.Text(0, row, "Line " + std::to_string(row) + " of the text that lies beneath every window",
           0x07);
  }
  check.Update("text on every row");
  const Picture before_title = p;
  p.Frame(20, 9, 59, 17, 0x1F);
  p.Text(21, 10, "      KALVOR configuration       ", 0x1F);
  check.Update("title window");
  const Picture before_prompt = p;
  p.Frame(9, 21, 69, 23, 0x4F);
  p.Text(10, 22, "Enter a DEFAULT echomail security level : ", 0x4F);
  check.Update("prompt window");
  for (char key : std::string("100")) {
    p.Text(p.cursor.column, 22, std::string(1, key), 0x4F);
    check.Update(std::string("echo of ") + key);
  }
  p = before_prompt;
  check.Update("prompt closed");
  p = before_title;
  check.Update("title closed");
  p.Fill(0, 0, 79, 24, Cell{' ', 0x07});
  p.cursor = {};
  check.Update("screen cleared");
}

TEST_P(RenderOnDisplay, ScrollingInsideAWindow) {
  RenderCheck check(caps_, 80, 25);
  Picture& p = check.picture;
  p.Frame(6, 5, 76, 17, 0x3F);
  check.Update("notes window");
  for (int line = 0; line < 30; ++line) {
    p.ScrollUp(7, 6, 75, 16, 0x3F);
    p.Text(7, 16, "Note line " + std::to_string(line) + ": scrolled up inside the frame", 0x3F);
    check.Update("line " + std::to_string(line));
  }
}

TEST_P(RenderOnDisplay, BottomRightCellNeverScrolls) {
  RenderCheck check(caps_, 80, 25);
  Picture& p = check.picture;
  p.Frame(50, 20, 79, 24, 0x4F);
  check.Update("a frame whose corner is the bottom-right cell");
  p.Fill(0, 24, 79, 24, Cell{'#', 0x1E});
  check.Update("the whole last row");
  p.At(79, 24) = Cell{'X', 0x70};
  check.Update("the bottom-right cell alone");
  p.Fill(0, 0, 79, 24, Cell{0xB1, 0x2A});
  check.Update("every cell");
  p.At(79, 24) = Cell{' ', 0x07};
  p.cursor = {79, 24};
  check.Update("cursor on the bottom-right cell");
}

TEST_P(RenderOnDisplay, AttributeChanges) {
  RenderCheck check(caps_, 80, 25);
  Picture& p = check.picture;
  // Every attribute once, on a glyph and on a blank.
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int column = (attribute % 32) * 2;
    const int row = attribute / 32;
    p.At(column, row) = Cell{'A', static_cast<std::uint8_t>(attribute)};
    p.At(column + 1, row) = Cell{' ', static_cast<std::uint8_t>(attribute)};
  }
  check.Update("all 256 attributes");
  // Bright to dark and blink to steady on the same glyphs: the terminal's
  // bold and blink must be switched off again.
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int column = (attribute % 32) * 2;
    const int row = attribute / 32;
    p.At(column, row).attribute = static_cast<std::uint8_t>(attribute ^ 0x88);
    p.At(column + 1, row).attribute = static_cast<std::uint8_t>(attribute ^ 0x70);
  }
  check.Update("intensity, blink and background flipped");
  p.Fill(0, 12, 79, 12, Cell{'b', 0x8F});
  p.Fill(0, 13, 79, 13, Cell{'d', 0x0F});
  p.Fill(0, 14, 79, 14, Cell{'n', 0x07});
  check.Update("rows of blinking white, white, grey");
}

TEST_P(RenderOnDisplay, CursorShowsAndHides) {
  RenderCheck check(caps_, 80, 25);
  Picture& p = check.picture;
  p.Text(0, 3, "some text", 0x07);
  check.Update("cursor after the text");
  p.shape = CursorShape{0x20, 0};
  check.Update("hidden");
  p.cursor = {40, 20};
  check.Update("moved while hidden");
  p.shape = CursorShape{6, 7};
  check.Update("shown again where it now stands");
  for (const CellPosition to : {CellPosition{0, 0}, CellPosition{79, 0}, CellPosition{0, 24},
                                CellPosition{1, 23}, CellPosition{78, 24}, CellPosition{3, 3}}) {
    p.cursor = to;
    check.Update("cursor to " + std::to_string(to.column) + "," + std::to_string(to.row));
  }
}

// Bytes of file content or typed text that are control characters on a
// terminal show as their glyphs and change nothing else.
TEST_P(RenderOnDisplay, ControlBytesInCellsShowAsGlyphs) {
  struct Case {
    const char* label;
    std::uint8_t byte;
  };
  const Case cases[] = {
      {"ESC", 27}, {"CSI", 155}, {"BEL", 7},   {"NUL", 0}, {"CR", 13}, {"LF", 10},
      {"BS", 8},   {"TAB", 9},   {"DEL", 127}, {"SO", 14}, {"SI", 15}, {"0x9D OSC", 0x9D},
  };
  RenderCheck check(caps_, 80, 25);
  Picture& p = check.picture;
  int column = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    p.At(column, 5) = Cell{c.byte, 0x1E};
    p.At(column + 1, 5) = Cell{'[', 0x1E};  // would start a sequence after ESC
    p.At(column + 2, 5) = Cell{'c', 0x1E};  // ESC c would reset the terminal
    p.cursor = {static_cast<std::uint8_t>(column + 3), 5};
    check.Update(std::string("content byte ") + c.label);
    column += 6;
  }
  p.Text(0, 6, "after them the terminal still draws where it is told", 0x07);
  check.Update("drawing goes on");
}

TEST_P(RenderOnDisplay, ResizeRepaintsEverything) {
  RenderCheck check(caps_, 100, 30);
  Picture& p = check.picture;
  p.Frame(10, 5, 90, 25, 0x1F);
  p.Text(11, 6, "a wider terminal", 0x1F);
  check.Update("100 x 30");
}

// A repaint (an unknown screen: at start, after a resize, closing a window
// that covered most of it) erases the screen with ed from the first row's
// trailing blanks or the second row, never from the home cell: tmux copies a
// screen cleared from there into its history.
TEST_P(RenderOnDisplay, RepaintNeverClearsFromHome) {
  RenderCheck check(caps_, 80, 25);
  Picture& p = check.picture;
  VtermEmulator watcher(80, 25);
  watcher.Feed(RenderStart(caps_));
  const std::string& clear = caps_[CapClearToEos];
  auto update = [&](const std::string& label) {
    const std::string bytes = check.Update(label);
    std::size_t fed = 0;
    for (std::size_t at = clear.empty() ? std::string::npos : bytes.find(clear);
         at != std::string::npos; at = bytes.find(clear, at + clear.size())) {
      watcher.Feed(std::string_view(bytes).substr(fed, at - fed));
      fed = at;
      const VTermPos cursor = watcher.Cursor();
      EXPECT_FALSE(cursor.row == 0 && cursor.col == 0) << label << ": ed from the home cell";
    }
    watcher.Feed(std::string_view(bytes).substr(fed));
  };
  update("a blank screen");
  p.Fill(0, 0, 79, 24, Cell{' ', 0x1F});
  check.Update("all blue");
  watcher.ForgetScreen();
  ForgetShownScreen(check.Shown(), 80, 25);
  update("all blue, repainted");
  p.Fill(0, 0, 79, 24, Cell{' ', 0x07});
  p.Frame(19, 9, 59, 17, 0x1F);
  p.Text(20, 10, "            KALVOR v. 1.0", 0x1F);
  update("the title box");
  const Picture title = p;
  p.Frame(5, 4, 75, 18, 0x3F);
  p.Text(7, 6, "The notes, over most of the screen", 0x3F);
  update("the notes window");
  p = title;
  update("the notes window closed");
  // The first row's text from the home cell on: the ed goes after it.
  p.Text(0, 0, "KALVOR at the home cell", 0x1F);
  watcher.ForgetScreen();
  ForgetShownScreen(check.Shown(), 80, 25);
  update("text from the home cell, repainted");
  p.Fill(0, 0, 79, 0, Cell{'=', 0x4F});
  watcher.ForgetScreen();
  ForgetShownScreen(check.Shown(), 80, 25);
  update("a full first row, repainted");
}

// Thousands of random updates: rectangles, text, control bytes, scrolls,
// windows and cursor changes, each checked against the emulator.
TEST_P(RenderOnDisplay, RandomUpdates) {
  std::mt19937 random(20261222);
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  RenderCheck check(caps_, 80, 25);
  Picture& p = check.picture;
  std::vector<Picture> saved;
  const std::uint8_t common_attributes[] = {0x07, 0x1F, 0x4F, 0x3F, 0x0F, 0x70, 0x8E, 0x17};
  for (int step = 0; step < 700; ++step) {
    const int changes = 1 + below(4);
    for (int change = 0; change < changes; ++change) {
      const std::uint8_t attribute =
          below(3) == 0 ? static_cast<std::uint8_t>(below(256)) : common_attributes[below(8)];
      const int left = below(80);
      const int top = below(25);
      const int right = left + below(80 - left);
      const int bottom = top + below(25 - top);
      switch (below(8)) {
        case 0: p.Fill(left, top, right, bottom, Cell{' ', attribute}); break;
        case 1:
          p.Fill(left, top, right, bottom, Cell{static_cast<std::uint8_t>(below(256)), attribute});
          break;
        case 2: {
          std::string text;
          for (int i = below(30); i > 0; --i) text += static_cast<char>(32 + below(95));
          p.Text(left, top, text, attribute);
          break;
        }
        case 3:
          for (int i = below(6); i >= 0; --i) {
            p.At(below(80), below(25)) = Cell{static_cast<std::uint8_t>(below(256)), attribute};
          }
          break;
        case 4:
          if (bottom > top) p.ScrollUp(left, top, right, bottom, attribute);
          break;
        case 5:
          if (right - left >= 2 && bottom - top >= 2 && saved.size() < 3) {
            saved.push_back(p);
            p.Frame(left, top, right, bottom, attribute);
          } else if (!saved.empty()) {
            p = saved.back();
            saved.pop_back();
          }
          break;
        case 6:
          p.cursor = {static_cast<std::uint8_t>(below(80)), static_cast<std::uint8_t>(below(25))};
          break;
        default: p.shape = below(2) == 0 ? CursorShape{0x20, 0} : CursorShape{6, 7}; break;
      }
    }
    check.Update("random step " + std::to_string(step));
    if (testing::Test::HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Displays, RenderOnDisplay, testing::ValuesIn(kDisplays),
                         [](const testing::TestParamInfo<Display>& param_info) {
                           std::string name;
                           for (const char* c = param_info.param.label; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// The size notice on terminals of every size, over whatever they showed:
// the text on row 1 cut to the width, every other cell blank, nothing
// scrolled, and the bottom-right cell of a terminal with auto-margins never
// written (on one row, the text stops a cell short).
TEST(RenderNotice, CutToTheWidthOnRowOneNeverTheLastCell) {
  const std::string notice = "KALVOR needs a terminal of at least 80 x 24; this one is 70 x 20";
  struct Size {
    int columns, rows;
  };
  const Size sizes[] = {{70, 20}, {79, 23}, {40, 3}, {64, 1}, {65, 1}, {10, 1}, {1, 1}, {200, 5}};
  int compared = 0;
  for (const Display& display : kDisplays) {
    TerminalCaps caps;
    if (!LoadDisplay(display, caps)) continue;
    ++compared;
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(display.label) + ", " + std::to_string(size.columns) + " x " +
                   std::to_string(size.rows));
      VtermEmulator emulator(size.columns, size.rows);
      // What the terminal showed before: a coloured # in every cell.
      for (int row = 0; row < size.rows; ++row) {
        emulator.Feed("\x1b[" + std::to_string(row + 1) + ";1H\x1b[44m" +
                      std::string(static_cast<std::size_t>(size.columns), '#'));
      }
      emulator.Feed(RenderStart(caps));
      const int scrolls = emulator.scrolls;
      emulator.Feed(RenderNotice(notice, size.columns, size.rows, caps));
      EXPECT_EQ(emulator.scrolls, scrolls) << "the terminal scrolled";
      const bool last_cell_kept = size.rows == 1 && caps.wraps_at_margin;
      const int room = last_cell_kept ? size.columns - 1 : size.columns;
      const std::string shown =
          notice.substr(0, static_cast<std::size_t>(std::min<int>(room, notice.size())));
      EXPECT_EQ(emulator.Text(0, 0, static_cast<int>(shown.size()) - 1), shown);
      for (int row = 0; row < size.rows; ++row) {
        for (int column = row == 0 ? static_cast<int>(shown.size()) : 0; column < size.columns;
             ++column) {
          if (last_cell_kept && row == size.rows - 1 && column == size.columns - 1) {
            EXPECT_EQ(emulator.Text(row, column, column), "#") << "the bottom-right cell written";
            continue;
          }
          const VTermScreenCell cell = emulator.CellAt(column, row);
          ASSERT_EQ(emulator.Text(row, column, column), " ")
              << "column " << column << ", row " << row;
          ASSERT_EQ(VtermColourIndex(cell.bg, false), -1) << "column " << column << ", row " << row;
        }
      }
      if (caps.Has(CapCursorInvisible)) {
        EXPECT_FALSE(emulator.cursor_visible);
      }
    }
  }
  EXPECT_GE(compared, 1);
}

// How PC attributes are drawn: PC colour numbers become ANSI ones (PC 1,
// blue, is ANSI 4), intensity a bright colour on a terminal of 16 colours
// and bold on one of 8, and on a monochrome or grey display intensity is
// bold and any background reverse video.
TEST(PenForAttribute, DrawsPcAttributesInTheTerminalsTerms) {
  struct Case {
    const char* label;
    const char* term;
    const char* no_color;
    std::uint8_t attribute;
    TerminalPen pen;
  };
  const Case cases[] = {
      {"white on blue", "xterm-256color", nullptr, 0x1F, {15, 4}},
      {"light red on blue", "xterm-256color", nullptr, 0x1C, {9, 4}},
      {"yellow on red", "xterm-256color", nullptr, 0x4E, {11, 1}},
      {"blue on light grey", "xterm-256color", nullptr, 0x71, {4, 7}},
      {"black on cyan", "xterm-256color", nullptr, 0x30, {0, 6}},
      {"magenta on brown", "xterm-256color", nullptr, 0x65, {5, 3}},
      {"light green on green, blinking", "xterm-256color", nullptr, 0xAA, {10, 2, false, true}},
      {"8 colours: white on blue in bold", "linux", nullptr, 0x1F, {7, 4, true}},
      {"8 colours: yellow is bold brown", "linux", nullptr, 0x1E, {3, 4, true}},
      {"the start colours are the terminal's defaults", "xterm-256color", nullptr, 0x07, {}},
      {"8 colours: the start colours too", "linux", nullptr, 0x07, {}},
      {"light grey on black blinking is no start colour",
       "xterm-256color",
       nullptr,
       0x87,
       {7, 0, false, true}},
      {"8 colours: dark grey on black is bold black", "linux", nullptr, 0x08, {0, 0, true}},
      {"black on black is explicit", "xterm-256color", nullptr, 0x00, {0, 0}},
      {"monochrome: light grey on black is plain", "xterm-mono", nullptr, 0x07, {}},
      {"monochrome: intensity is bold", "xterm-mono", nullptr, 0x0F, {-1, -1, true}},
      {"monochrome: a background", "xterm-mono", nullptr, 0x70, {-1, -1, false, false, true}},
      {"grey: white on blue", "xterm-256color", "1", 0x1F, {-1, -1, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalCaps caps;
    if (LoadTerminalCaps(c.term, c.no_color, caps) != CapsLoad::Loaded) {
      GTEST_SKIP() << "no terminfo entry for " << c.term;
    }
    const TerminalPen pen = PenForAttribute(c.attribute, caps);
    EXPECT_EQ(pen.foreground, c.pen.foreground);
    EXPECT_EQ(pen.background, c.pen.background);
    EXPECT_EQ(pen.bold, c.pen.bold);
    EXPECT_EQ(pen.blink, c.pen.blink);
    EXPECT_EQ(pen.reverse, c.pen.reverse);
  }
}

// The byte record: a fixed run of pictures on each display, every update's
// bytes compared with those recorded in tests/platform/data/render_bytes, so
// that a change inside the renderer that should leave its output alone is
// seen to. The record belongs to the terminfo entries it was made with: a
// machine whose entry differs (by infocmp) skips that display.
// KALVOR_RECORD_RENDER_BYTES=1 writes the record afresh.
struct RecordedDisplay {
  const char* file;  // under data/render_bytes
  Display display;
};

const RecordedDisplay kRecordedDisplays[] = {
    {"xterm-256color", {"xterm-256color", "xterm-256color", nullptr, false}},
    {"xterm-256color-no-shortcuts",
     {"xterm-256color without shortcuts", "xterm-256color", nullptr, true}},
    {"xterm-256color-no-color", {"xterm-256color with NO_COLOR", "xterm-256color", "1", false}},
    {"xterm", {"xterm, 8 colours and bce", "xterm", nullptr, false}},
    {"linux", {"linux console", "linux", nullptr, false}},
    {"vt100", {"vt100, delay padding", "vt100", nullptr, false}},
    {"vt220", {"vt220, no colours", "vt220", nullptr, false}},
    {"xterm-mono", {"xterm-mono", "xterm-mono", nullptr, false}},
    {"screen", {"screen", "screen", nullptr, false}},
    {"tmux-256color", {"tmux-256color", "tmux-256color", nullptr, false}},
    {"rxvt-unicode-256color", {"rxvt-unicode-256color", "rxvt-unicode-256color", nullptr, false}},
    {"ansi-fallback", {"ANSI fallback", nullptr, nullptr, false}},
};

// Control bytes and the escape character as \xHH and \e, the backslash
// doubled; UTF-8 glyphs as they are, so that frames can be read.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The entry as infocmp prints it, comments left out (they name the file it
// was read from), hashed with FNV-1a; "none" for the ANSI fallback, empty
// when infocmp cannot be run.
std::string EntryFingerprint(const char* term) {
  if (term == nullptr) return "none";
  FILE* pipe = popen((std::string("infocmp -1 -x '") + term + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "";
  std::uint64_t hash = 14695981039346656037u;
  bool any = false;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (line[0] == '#') continue;
    for (const char* c = line; *c != '\0'; ++c) {
      hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211u;
      any = true;
    }
  }
  if (pclose(pipe) != 0 || !any) return "";
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The fixed run: windows over text, typed keys, every attribute, the
// bottom-right cell, cursor moves and a few hundred seeded random changes on
// 80 x 25, then a larger screen. Each update is also checked on libvterm.
std::string RecordedRun(const TerminalCaps& caps) {
  std::string transcript;
  auto keep = [&transcript](const std::string& label, const std::string& bytes) {
    transcript += label + "\n" + Escaped(bytes) + "\n";
  };
  keep("start", RenderStart(caps));
  RenderCheck check(caps, 80, 25);
  Picture& p = check.picture;
  auto update = [&](const std::string& label) { keep(label, check.Update(label)); };
  update("first picture");
  for (int row = 0; row < 25; ++row) {
    p.Text(0, row, "Line " + std::to_string(row) + " of the text beneath the windows", 0x07);
  }
  update("text on every row");
  const Picture before_window = p;
  p.Frame(20, 9, 59, 17, 0x1F);
  p.Text(21, 10, "      KALVOR configuration       ", 0x1F);
  update("title window");
  p.Frame(9, 21, 69, 23, 0x4F);
  p.Text(10, 22, "Enter a DEFAULT echomail security level : ", 0x4F);
  update("prompt window");
  for (const char key : std::string("100")) {
    p.Text(p.cursor.column, 22, std::string(1, key), 0x4F);
    update(std::string("echo of ") + key);
  }
  p = before_window;
  update("windows closed");
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int column = (attribute % 32) * 2;
    const int row = attribute / 32;
    p.At(column, row) = Cell{'A', static_cast<std::uint8_t>(attribute)};
    p.At(column + 1, row) = Cell{' ', static_cast<std::uint8_t>(attribute)};
  }
  update("all 256 attributes");
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int column = (attribute % 32) * 2;
    const int row = attribute / 32;
    p.At(column, row).attribute = static_cast<std::uint8_t>(attribute ^ 0x88);
    p.At(column + 1, row).attribute = static_cast<std::uint8_t>(attribute ^ 0x70);
  }
  update("intensity, blink and background flipped");
  p.Frame(50, 20, 79, 24, 0x4F);
  p.At(79, 24) = Cell{'X', 0x70};
  update("the bottom-right cell");
  p.shape = CursorShape{0x20, 0};
  update("cursor hidden");
  p.shape = CursorShape{6, 7};
  for (const CellPosition to : {CellPosition{0, 0}, CellPosition{79, 0}, CellPosition{0, 24},
                                CellPosition{1, 23}, CellPosition{78, 24}, CellPosition{3, 3}}) {
    p.cursor = to;
    update("cursor to " + std::to_string(to.column) + "," + std::to_string(to.row));
  }
  std::mt19937 random(20261223);
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 120; ++step) {
    const std::uint8_t attribute = static_cast<std::uint8_t>(below(256));
    const int left = below(80);
    const int top = below(25);
    const int right = left + below(80 - left);
    const int bottom = top + below(25 - top);
    switch (below(5)) {
      case 0: p.Fill(left, top, right, bottom, Cell{' ', attribute}); break;
      case 1:
        p.Fill(left, top, right, bottom, Cell{static_cast<std::uint8_t>(below(256)), attribute});
        break;
      case 2: {
        std::string text;
        for (int i = below(30); i > 0; --i) text += static_cast<char>(32 + below(95));
        p.Text(left, top, text, attribute);
        break;
      }
      case 3:
        if (bottom > top) p.ScrollUp(left, top, right, bottom, attribute);
        break;
      default:
        p.cursor = {static_cast<std::uint8_t>(below(80)), static_cast<std::uint8_t>(below(25))};
        break;
    }
    update("random step " + std::to_string(step));
  }
  RenderCheck larger(caps, 100, 30);
  larger.picture.Frame(10, 5, 90, 25, 0x1F);
  larger.picture.Text(11, 6, "a wider terminal", 0x1F);
  keep("100 x 30", larger.Update("100 x 30"));
  keep("finish", RenderFinish(caps));
  return transcript;
}

// The first update whose bytes differ, for the failure message.
std::string FirstDifference(const std::string& recorded, const std::string& now) {
  std::istringstream a(recorded);
  std::istringstream b(now);
  std::string label_a, label_b, bytes_a, bytes_b;
  while (std::getline(a, label_a) && std::getline(a, bytes_a)) {
    if (!std::getline(b, label_b) || !std::getline(b, bytes_b))
      return "the run ends before " + label_a;
    if (label_a != label_b || bytes_a != bytes_b) {
      return label_b + "\n  recorded: " + bytes_a.substr(0, 300) +
             "\n  now:      " + bytes_b.substr(0, 300);
    }
  }
  return "the run goes on after the record ends";
}

TEST(RenderBytes, SameAsRecorded) {
  const bool record = std::getenv("KALVOR_RECORD_RENDER_BYTES") != nullptr;
  int compared = 0;
  for (const RecordedDisplay& recorded : kRecordedDisplays) {
    SCOPED_TRACE(recorded.display.label);
    TerminalCaps caps;
    const std::string fingerprint = EntryFingerprint(recorded.display.term);
    if (fingerprint.empty() || !LoadDisplay(recorded.display, caps)) continue;
    const std::string path =
        std::string(KALVOR_PLATFORM_TEST_DATA) + "/render_bytes/" + recorded.file + ".txt";
    const std::string now = "entry " + fingerprint + "\n" + RecordedRun(caps);
    if (record) {
      std::ofstream(path, std::ios::binary) << now;
      continue;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "no record " << path;
    std::ostringstream text;
    text << file.rdbuf();
    const std::string before = text.str();
    if (before.compare(0, before.find('\n') + 1, "entry " + fingerprint + "\n") != 0) continue;
    ++compared;
    EXPECT_TRUE(before == now) << "the bytes differ from the record at "
                               << FirstDifference(before.substr(before.find('\n') + 1),
                                                  now.substr(now.find('\n') + 1));
  }
  if (record) GTEST_SKIP() << "record written";
  // The ANSI fallback needs no entry: at least it is always compared.
  EXPECT_GE(compared, 1);
}

// What the renderer sends with a real entry's strings: a glyph far from the
// cursor on a known screen takes cup (1-based, the row first, its padding
// dropped) and the entry's colour or attribute strings.
TEST(RenderBytes, SendsTheEntrysMovesAndPens) {
  struct Case {
    const char* label;
    const char* term;  // null: the ANSI fallback
    const char* expected;
  };
  const Case cases[] = {
      {"xterm-256color: bright white as colour 15", "xterm-256color",
       "\x1b[21;51H\x1b[97m\x1b[44mX"},
      {"linux: eight colours, bright as bold", "linux", "\x1b[21;51H\x1b[1m\x1b[37m\x1b[44mX"},
      {"vt100: bold and reverse video, no delays", "vt100", "\x1b[21;51H\x1b[1m\x1b[7mX"},
      {"the ANSI fallback: no bce, but blanks in the default colours are erased", nullptr,
       "\x1b[21;51H\x1b[1m\x1b[37m\x1b[44mX"},
  };
  int compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalCaps caps;
    if (LoadTerminalCaps(c.term, nullptr, caps) == CapsLoad::AnsiFallback && c.term != nullptr) {
      continue;
    }
    ++compared;
    RenderCheck check(caps, 80, 25);
    check.Update("a blank screen");
    check.picture.At(50, 20) = Cell{'X', 0x1F};
    check.picture.cursor = {51, 20};
    EXPECT_EQ(Escaped(check.Update(c.label)), Escaped(c.expected));
  }
  if (compared == 0) GTEST_SKIP() << "no terminfo entry of the table on this machine";
}

// A run of twenty equal glyphs: rep (the glyph, then the count less one)
// only where the glyph goes out as one printable ASCII byte, in the normal
// set or the line-drawing one. Every other glyph is written each time, as a
// terminal that repeats only ASCII (tmux) would leave the rest of the run
// out, and one that repeats only the last byte would garble it.
TEST(RenderBytes, RepeatsOnlyAGlyphOfOnePrintableAsciiByte) {
  struct Case {
    const char* label;
    Display display;
    std::uint8_t glyph;  // code page 437
    std::string expected;
  };
  const Display xterm_utf8{"", "xterm-256color", nullptr, false};
  const Display xterm_latin1{"", "xterm-256color", nullptr, false, "ISO-8859-1"};
  const Display xterm_ascii{"", "xterm-256color", nullptr, false, "ANSI_X3.4-1968", true};
  const Display ansi_utf8{"", "ansi", nullptr, false};
  const Display linux_utf8{"", "linux", nullptr, false};
  const std::string at = "\x1b[6;11H";
  const Case cases[] = {
      {"UTF-8: a letter is repeated", xterm_utf8, 'X', at + "X\x1b[19b"},
      {"UTF-8: a double line, three bytes, is written each time", xterm_utf8, 0xCD,
       at + Repeat("\u2550", 20)},
      {"UTF-8: e acute, two bytes, is written each time", xterm_utf8, 0x82,
       at + Repeat("\u00e9", 20)},
      {"UTF-8: a shade of three bytes on ansi, whose rep is xterm's", ansi_utf8, 0xB1,
       at + Repeat("\u2592", 20)},
      {"Latin-1: e acute, one byte above 7Fh, is written each time", xterm_latin1, 0x82,
       at + Repeat("\xE9", 20)},
      {"Latin-1: a double line, q of the line-drawing set, is repeated", xterm_latin1, 0xCD,
       at + "\x1b(0q\x1b[19b\x1b(B"},
      {"ASCII without line drawing: the stand-in - is repeated", xterm_ascii, 0xCD,
       at + "-\x1b[19b"},
      {"linux, which has no rep: a letter is written each time", linux_utf8, 'X',
       at + Repeat("X", 20)},
      {"UTF-8: a single line, q of xterm's line-drawing set, is repeated", xterm_utf8, 0xC4,
       at + "\x1b(0q\x1b[19b\x1b(B"},
      {"UTF-8 on ansi, whose set has no ASCII letters: a single line stays UTF-8", ansi_utf8, 0xC4,
       at + Repeat("\u2500", 20)},
  };
  int compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalCaps caps;
    if (!LoadDisplay(c.display, caps)) continue;
    ++compared;
    RenderCheck check(caps, 80, 25);
    check.Update("a blank screen");
    check.picture.Fill(10, 5, 29, 5, Cell{c.glyph, 0x07});
    check.picture.cursor = {30, 5};
    EXPECT_EQ(Escaped(check.Update(c.label)), Escaped(c.expected));
  }
  if (compared == 0) GTEST_SKIP() << "no terminfo entry of the table on this machine";
}

// A row of a window whose text is gone, on a terminal without ech: el, then
// the window's side written again, beats writing every blank (the cursor
// comes back home, where the picture wants it).
TEST(RenderBytes, ErasesTheRestOfTheRowAndWritesTheSideAgain) {
  struct Case {
    const char* label;
    const char* term;
    bool side;
    const char* expected;
  };
  const Case cases[] = {
      {"vt100: down to the row, el, the side in the line-drawing set, home", "vt100", true,
       "\x1b[5B\x1b[K\x1b[60C\x0ex\x1b[H\x0f"},
      {"vt100: nothing after the text, and the rows below all blank: ed from the next", "vt100",
       false, "\n\x1b[J\x1b[H"},
  };
  int compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalCaps caps;
    if (LoadTerminalCaps(c.term, nullptr, caps) != CapsLoad::Loaded) continue;
    ++compared;
    RenderCheck check(caps, 80, 25);
    check.Update("a blank screen");
    check.picture.Fill(10, 5, 49, 5, Cell{'t', 0x07});
    if (c.side) check.picture.At(60, 5) = Cell{0xB3, 0x07};
    check.Update("a row of text in a window");
    check.picture.Fill(10, 5, 49, 5, Cell{' ', 0x07});
    EXPECT_EQ(Escaped(check.Update(c.label)), Escaped(c.expected));
  }
  if (compared == 0) GTEST_SKIP() << "no terminfo entry of the table on this machine";
}

// A window's row drawn on blank cells with bce: one ech over its inside,
// the title written on the erased cells, beats an ech on each side of it
// (the cursor then goes after the title, in its pen, for an echo).
TEST(RenderBytes, OneEraseAcrossTheTitleOfAWindowRow) {
  TerminalCaps caps;
  if (LoadTerminalCaps("linux", nullptr, caps) != CapsLoad::Loaded) {
    GTEST_SKIP() << "no terminfo entry for linux";
  }
  RenderCheck check(caps, 80, 25);
  check.Update("a blank screen");
  check.picture.Fill(19, 10, 59, 10, Cell{' ', 0x1F});
  check.picture.At(19, 10) = Cell{0xBA, 0x1F};
  check.picture.At(59, 10) = Cell{0xBA, 0x1F};
  check.picture.Text(32, 10, "KALVOR v. 1.0", 0x1C);
  EXPECT_EQ(Escaped(check.Update("the title's row")),
            Escaped("\x1b[11;20H\x1b[1m\x1b[37m\x1b[44m\u2551\x1b[39X\x1b[33G\x1b[31mKALVOR v. "
                    "1.0\x1b[60G\x1b[37m\u2551\x1b[46G\x1b[31m"));
}

// The line-drawing set on an 8-bit terminal: entered just before the first
// frame line, left before the next glyph of the normal set and at the end of
// the update, the run of frame lines repeated in it.
TEST(RenderBytes, SwitchesToTheLineDrawingSetOnlyForFrameLines) {
  TerminalCaps caps;
  if (LoadTerminalCaps("xterm-256color", nullptr, caps) != CapsLoad::Loaded) {
    GTEST_SKIP() << "no terminfo entry for xterm-256color";
  }
  caps.SetCharset(MakeTerminalCharset("ISO-8859-1", caps.LineDrawingPairs()));
  ASSERT_TRUE(caps.Charset().uses_alternate);
  EXPECT_EQ(Escaped(RenderStart(caps)), Escaped("\x1b[?7l"));  // xterm has no enacs
  const std::string finish = RenderFinish(caps);
  EXPECT_TRUE(finish.ends_with("\x1b(B")) << Escaped(finish);
  RenderCheck check(caps, 80, 25);
  check.Update("a blank screen");
  Picture& p = check.picture;
  p.At(10, 5) = Cell{0x82, 0x07};
  p.Fill(11, 5, 30, 5, Cell{0xCD, 0x07});
  p.At(31, 5) = Cell{0x81, 0x07};
  p.cursor = {32, 5};
  EXPECT_EQ(Escaped(check.Update("é, twenty double lines, ü")),
            Escaped("\x1b[6;11H\xE9\x1b(0q\x1b[19b\x1b(B\xFC"));
  p.At(40, 7) = Cell{0xC9, 0x07};
  p.cursor = {41, 7};
  EXPECT_EQ(Escaped(check.Update("a corner alone")), Escaped("\n\n\x1b[8C\x1b(0l\x1b(B"));
  // Four pens in the line-drawing set: each return to the start colours,
  // the terminal's own, takes sgr0, which leaves the set itself, so the set
  // is entered again; blink after them needs no sgr0.
  p.At(40, 9) = Cell{0xBA, 0x1F};
  p.At(41, 9) = Cell{0xBA, 0x07};
  p.At(42, 9) = Cell{0xBA, 0x87};
  p.At(43, 9) = Cell{0xBA, 0x07};
  p.cursor = {44, 9};
  EXPECT_EQ(Escaped(check.Update("sgr0 between the lines")),
            Escaped("\n\n\x08\x1b[97m\x1b[44m\x1b(0x\x1b(B\x1b[m\x1b(0x"
                    "\x1b[5m\x1b[37m\x1b[40mx\x1b(B\x1b[m\x1b(0x\x1b(B"));
}

TEST(RenderBytes, UnchangedGridSendsNothing) {
  TerminalCaps caps;
  LoadTerminalCaps(nullptr, nullptr, caps);
  RenderCheck check(caps, 80, 25);
  check.picture.Text(5, 5, "hello", 0x1F);
  EXPECT_FALSE(check.Update("first").empty());
  EXPECT_EQ(check.Update("again, nothing changed"), "");
  check.picture.At(6, 5) = Cell{'e', 0x1F};
  EXPECT_EQ(check.Update("the same cell stored again"), "");
}

// An update that changes only a yellow tag at a shown cursor ends in the
// white pen of the prompt text before the cursor, so that the key typed
// next costs its own byte; not where the cursor is hidden, not in the last
// update before leaving, and not where nothing is sent.
TEST(RenderBytes, LeavesThePenOfThePromptForTheEcho) {
  TerminalCaps caps;
  if (LoadTerminalCaps("xterm-256color", nullptr, caps) != CapsLoad::Loaded) {
    GTEST_SKIP() << "no terminfo entry for xterm-256color";
  }
  const struct {
    const char* label;
    bool visible;
    bool leaving;
    const char* tag_update;
  } cases[] = {
      {"a prompt at a shown cursor", true, false, "\x1b[3G\x1b[93mNET250\x1b[9C\x1b[97m"},
      {"the cursor hidden", false, false, "\x1b[3G\x1b[93mNET250"},
      {"the last update before leaving", true, true, "\x1b[3G\x1b[93mNET250\x1b[9C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RenderCheck check(caps, 80, 25);
    Picture& p = check.picture;
    p.Text(2, 10, "SYSOP ", 0x1E);
    p.Text(9, 10, "level ? ", 0x1F);
    p.shape = c.visible ? CursorShape{6, 7} : CursorShape{0x20, 0};
    check.Update("the first prompt");
    p.Text(2, 10, "NET250", 0x1E);
    p.cursor = {17, 10};
    std::string tag_bytes;
    if (c.leaving) {
      WantedScreen wanted;
      wanted.cells = p.cells.data();
      wanted.cursor = p.cursor;
      wanted.shape = p.shape;
      wanted.place_hidden_cursor = true;
      tag_bytes = RenderUpdate(check.Shown(), wanted, caps);
      EXPECT_EQ(RenderUpdate(check.Shown(), wanted, caps), "") << "nothing changed";
    } else {
      // Also checks that a second update of the same grid sends nothing.
      tag_bytes = check.Update("the next tag");
    }
    EXPECT_EQ(Escaped(tag_bytes), Escaped(c.tag_update));
    if (!c.visible || c.leaving) continue;
    p.Text(17, 10, "5", 0x1F);
    EXPECT_EQ(Escaped(check.Update("the key echoed")), "5");
  }
}

// The finish shows the cursor unless the last update left it visible: a
// second cnorm changes nothing on the screen.
TEST(RenderBytes, FinishShowsTheCursorOnlyWhereItIsHidden) {
  TerminalCaps caps;
  if (LoadTerminalCaps("xterm-256color", nullptr, caps) != CapsLoad::Loaded) {
    GTEST_SKIP() << "no terminfo entry for xterm-256color";
  }
  const std::vector<Cell> cells(80 * 25, Cell{' ', 0x07});
  auto count_cnorm = [&](const std::string& bytes) {
    int count = 0;
    for (std::size_t at = bytes.find(caps[CapCursorNormal]); at != std::string::npos;
         at = bytes.find(caps[CapCursorNormal], at + 1)) {
      ++count;
    }
    return count;
  };
  const struct {
    const char* label;
    bool updated;
    bool visible;
    int cnorm;
  } cases[] = {
      {"nothing known of the terminal", false, true, 1},
      {"the cursor left visible", true, true, 0},
      {"the cursor left hidden", true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ShownScreen shown;
    ForgetShownScreen(shown, 80, 25);
    if (c.updated) {
      WantedScreen wanted;
      wanted.cells = cells.data();
      wanted.shape = c.visible ? CursorShape{6, 7} : CursorShape{0x20, 0};
      RenderUpdate(shown, wanted, caps);
    }
    const std::string finish = RenderFinish(caps, shown);
    EXPECT_EQ(count_cnorm(finish), c.cnorm) << Escaped(finish);
    EXPECT_TRUE(finish.starts_with(caps[CapExitAttributes])) << Escaped(finish);
  }
  EXPECT_EQ(RenderFinish(caps), RenderFinish(caps, ShownScreen{}));
}

}  // namespace

// Where the cursor is left for the shell: column 1 of the first row below
// every row that shows more than blanks in the start colours, the words
// written at the cursor first, never above the cursor, with one scroll
// where that row is past the last.
TEST(RenderLeave, PutsTheCursorBelowThePicture) {
  struct Case {
    const char* label;
    int frame_top, frame_bottom;  // 0-based rows of a window at columns 19 to 59; -1: none
    CellPosition cursor;
    const char* words;
    const char* expected;  // after the words
  };
  const char kReport[] = "Runtime error 005 at 0001:0002.\r\n";
  const Case cases[] = {
      {"the cursor inside a window", 9, 17, {20, 15}, "", "\x1b[19;1H"},
      {"the report inside a window, then below it", 9, 17, {20, 15}, kReport, "\x1b[19;1H"},
      {"already at column 1 below the window", 9, 17, {0, 23}, "", ""},
      {"below the window, not at column 1", 9, 17, {5, 23}, "", "\x1b[24;1H"},
      {"the frame on the last row: one scroll", 21, 24, {10, 23}, "", "\x1b[25;1H\n"},
      {"the report on the last row scrolls by itself", 9, 17, {0, 24}, kReport, ""},
      {"the report wraps at the right margin", -1, -1, {70, 5}, kReport, ""},
      {"a window in the start colours' blanks is no picture", -2, -2, {0, 3}, "", ""},
  };
  const TerminalCaps caps = AnsiTerminalCaps();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ShownScreen shown;
    ForgetShownScreen(shown, 80, 25);
    Picture p(80, 25);
    if (c.frame_top >= 0) p.Frame(19, c.frame_top, 59, c.frame_bottom, 0x1F);
    if (c.frame_top == -2) p.Fill(19, 9, 59, 17, Cell{0, 0x07});
    shown.cells = p.cells;
    shown.cells_known = true;
    shown.cursor = c.cursor;
    shown.cursor_known = true;
    EXPECT_EQ(Escaped(RenderLeave(shown, c.words, caps)),
              Escaped(std::string(c.words) + c.expected));
  }
  // Of a screen it does not know, any row may hold a picture.
  ShownScreen unknown;
  ForgetShownScreen(unknown, 80, 25);
  EXPECT_EQ(Escaped(RenderLeave(unknown, "", caps)), Escaped("\x1b[25;1H\n"));
}
