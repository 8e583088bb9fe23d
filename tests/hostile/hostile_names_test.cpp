// A DBRIDGE.CFG whose system name and area names hold escape sequences,
// 8-bit controls and other control bytes, run through the real kalvor in a
// pty: every byte shows as its code page 437 glyph, the emulator's modes,
// titles and colours stay as they were, nothing rings the bell or gets an
// answer from the terminal, and REDOVO.CNF holds the bytes exactly.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

// For gtest's messages: a palette index rather than the struct's bytes.
static void PrintTo(const CellColour& colour, std::ostream* out) {
  if (colour.is_default)
    *out << "default";
  else
    *out << "colour " << colour.index;
}

namespace {

using std::chrono::seconds;
using namespace std::string_literals;

constexpr seconds kPromptDeadline(30);

constexpr CellColour kWhite{false, 15};
constexpr CellColour kYellow{false, 11};
constexpr CellColour kRed{false, 1};        // PC 4
constexpr CellColour kBlue{false, 4};       // PC 1
constexpr CellColour kLightGrey{false, 7};  // PC 7

// A name as it stands in DBRIDGE.CFG and as the operator must see it.
struct HostileName {
  const char* label;
  std::string bytes;
  std::string glyphs;  // UTF-8, one code page 437 glyph a byte; NUL shows as a blank
};

// Each an area name: one word; the prompt shows the first 7 glyphs of a
// longer one, and REDOVO.CNF the whole name. The 8-bit CSI (155) is written in octal, \233,
// so that the digits after it stay digits.
const HostileName kAreaNames[] = {
    {"a colour change", "\x1b[31mRED\x1b[0m"s, "\u2190[31mRED\u2190[0m"},
    {"a window title", "\x1b]2;pwn\x07"s, "\u2190]2;pwn\u2022"},
    {"alternate screen, auto-wrap off", "\x1b[?1049h\x1b[?7l"s, "\u2190[?1049h\u2190[?7l"},
    {"key modes and bracketed paste", "\x1b[?1h\x1b=\x1b[?2004h"s,
     "\u2190[?1h\u2190=\u2190[?2004h"},
    {"queries the terminal answers", "\x1b[c\x1b[5n\x05\x1bZ"s, "\u2190[c\u2190[5n\u2663\u2190Z"},
    {"status string request", "\x1bP$qm\x1b\\"s, "\u2190P$qm\u2190\\"},
    {"reset and line-drawing set", "\033c\x1b(0lqk\x0e\x0f"s, "\u2190c\u2190(0lqk\u266b\u263c"},
    {"8-bit CSI and other C1 bytes", "\2332J\x84\x85\x8d\x90\x9c\x9d"s,
     "\u00a22J\u00e4\u00e0\u00ec\u00c9\u00a3\u00a5"},
    {"UTF-8 of an 8-bit CSI", "\xc2\2332J"s, "\u252c\u00a22J"},
    // A line feed would end the line, as CR does.
    {"NUL, bell, backspace, tab, vertical tab, form feed", "A\x00\x07\x08\x7f\x0b\x0c\x09Z"s,
     "A \u2022\u25d8\u2302\u2642\u2640\u25cbZ"},
    {"the top bytes", "\xff\xfe\xe0\xdb"s, "\u00a0\u25a0\u03b1\u2588"},
};

// The whole rest of the line: blanks and all, at most 36 bytes so that the
// origin question stays on the second row of its window.
const HostileName kSystemName = {"system name", "\x1b]0;x\x07\x1b[?1049h\2332J\x00\x07 BBS"s,
                                 "\u2190]0;x\u2022\u2190[?1049h\u00a22J \u2022 BBS"};

std::string Configuration() {
  std::string text = "OPERATOR NAME Ellen Marsh\r\nSYSTEM NAME " + kSystemName.bytes + "\r\n";
  text += "NET    250\r\nNODE   61\r\n";
  int id = 1;
  for (const HostileName& name : kAreaNames)
    text += "ECHO AREA " + std::to_string(id++) + " " + name.bytes + " C:\\ECHO\\\r\n";
  return text;
}

std::string PadRight(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Cells taken by UTF-8 text, one per code point.
int CellsOf(const std::string& text) {
  int cells = 0;
  for (unsigned char byte : text) cells += (byte & 0xC0) != 0x80;
  return cells;
}

// The glyphs of a name as the area prompt at level 10 shows them.
std::string ShownInPrompt(const std::string& glyphs) {
  // 12 cells are left for the name beside the level 10; a longer name shows
  // its first 6 cells, a "~" and its last 5.
  constexpr int kRoom = 12;
  const int total = CellsOf(glyphs);
  if (total <= kRoom) return glyphs;
  const int end_cells = (kRoom - 1) / 2;
  const int start_cells = kRoom - 1 - end_cells;
  std::string start;
  std::string end;
  int cell = -1;
  for (const char byte : glyphs) {
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++cell;
    if (cell < start_cells) start += byte;
    if (cell >= total - end_cells) end += byte;
  }
  return start + "~" + end;
}

std::string PadCells(const std::string& text, int cells) {
  return text + std::string(static_cast<size_t>(std::max(0, cells - CellsOf(text))), ' ');
}

// What nothing the program shows may ever send: the problem found, or empty.
// The transcript must be well-formed UTF-8 without C1 code points, and hold
// none of the controls that ring, answer, or switch character sets, but for
// the switch to the line-drawing set (ESC ( 0) the single frame lines are
// drawn in: there nothing but their letters shows up to ESC ( B, so no byte
// of a name is ever drawn in that set.
std::string ForbiddenOutput(const std::string& bytes) {
  bool line_drawing = false;
  for (size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const auto at = " at byte " + std::to_string(i);
    if (byte == 0x00 || byte == 0x05 || byte == 0x07 || byte == 0x0E || byte == 0x0F ||
        byte == 0x7F) {
      return "control byte " + std::to_string(byte) + at;
    }
    if (byte == 0x1B && i + 2 < bytes.size() && bytes[i + 1] == '(' &&
        (bytes[i + 2] == '0' || bytes[i + 2] == 'B')) {
      line_drawing = bytes[i + 2] == '0';
      i += 3;
      continue;
    }
    if (line_drawing && byte == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;  // a control sequence (a move, rep, a colour) up to its final byte
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      ++i;
      continue;
    }
    if (line_drawing && byte >= 0x20 && byte < 0x7F &&
        std::string_view("jklmnqtuvwx").find(static_cast<char>(byte)) == std::string_view::npos) {
      return "'" + std::string(1, static_cast<char>(byte)) + "' in the line-drawing set" + at;
    }
    if (line_drawing && byte >= 0x80) return "UTF-8 in the line-drawing set" + at;
    if (byte == 0x1B && i + 1 < bytes.size()) {
      const char next = bytes[i + 1];
      const bool other_set = next == '(' || next == ')';
      if (other_set || std::string("]PX^_cZ=").find(next) != std::string::npos)
        return "ESC " + std::string(1, next) + at;
    }
    if (byte < 0x80) {
      ++i;
      continue;
    }
    const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || byte > 0xF4 || i + length > bytes.size()) return "bad UTF-8" + at;
    std::uint32_t code_point = byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return "bad UTF-8" + at;
      code_point = code_point << 6 | (next & 0x3F);
    }
    if (code_point >= 0x80 && code_point <= 0x9F) return "a C1 control in UTF-8" + at;
    i += length;
  }
  return "";
}

// The emulator as the program found it, then as it must stay.
struct Baseline {
  EmulatorModes modes;
  bool auto_margins;
};

void ExpectEmulatorUntouched(PtyTerminal& terminal, const Baseline& baseline) {
  EXPECT_EQ(ModesDifferences(baseline.modes, terminal.Modes()), std::vector<std::string>{});
  EXPECT_EQ(terminal.UnhandledSequences(), std::vector<std::string>{});
  EXPECT_EQ(terminal.Bells(), 0);
  EXPECT_EQ(terminal.Answers(), "") << "the terminal was made to answer";
  EXPECT_EQ(ForbiddenOutput(terminal.Transcript()), "");
}

void ExpectLooks(const PtyTerminal& terminal, int row, int first, int last, CellColour foreground,
                 CellColour background) {
  for (int column = first; column <= last; ++column) {
    SCOPED_TRACE("cell at column " + std::to_string(column) + ", row " + std::to_string(row));
    const CellLook look = terminal.LookAt(column, row);
    EXPECT_EQ(look.foreground, foreground);
    EXPECT_EQ(look.background, background);
  }
}

TEST(HostileNames, ShowAsGlyphsLeaveTheTerminalAloneAndReachTheTargetExactly) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", Configuration());
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
  ASSERT_TRUE(terminal.WaitForText("KALVOR v. 1.0", kPromptDeadline));
  // The program has taken the terminal over and shown nothing of the file yet.
  const Baseline baseline{terminal.Modes(), terminal.AutoMargins()};
  EXPECT_FALSE(baseline.auto_margins) << "off while the program runs";
  EXPECT_EQ(baseline.modes.title, "");
  EXPECT_FALSE(baseline.modes.alternate_screen);
  EXPECT_EQ(baseline.modes.up_key, "\x1b[A");

  {
    SCOPED_TRACE(kSystemName.label);
    const std::string question = kSystemName.glyphs + "    -    Is this ok ? ";
    ASSERT_TRUE(terminal.WaitForText("    -    Is this ok ? ", kPromptDeadline));
    EXPECT_EQ(terminal.Text(22, 11, 69), PadCells("NETMAIL Origin line will be :", 59));
    EXPECT_EQ(terminal.Text(23, 11, 69), PadCells(question, 59));
    ExpectLooks(terminal, 23, 11, 10 + CellsOf(question), kBlue, kLightGrey);
    EXPECT_EQ(terminal.CursorRow(), 23);
    EXPECT_EQ(terminal.CursorColumn(), 11 + CellsOf(question));
    ExpectEmulatorUntouched(terminal, baseline);
    ASSERT_TRUE(terminal.Type("\r"));
  }
  ASSERT_TRUE(terminal.WaitForText("Enter a DEFAULT echomail security level : ", kPromptDeadline));
  ASSERT_TRUE(terminal.Type("10\r"));

  for (const HostileName& name : kAreaNames) {
    SCOPED_TRACE(name.label);
    const std::string prompt =
        "Echo Area | " + ShownInPrompt(name.glyphs) + " | What security level <10> ? ";
    ASSERT_TRUE(
        terminal.WaitUntil([&] { return terminal.Text(23, 11, 69) == PadCells(prompt, 59); },
                           "the prompt for the area", kPromptDeadline));
    const int name_end = 22 + CellsOf(ShownInPrompt(name.glyphs));
    ExpectLooks(terminal, 23, 23, name_end, kYellow, kRed);
    ExpectLooks(terminal, 23, name_end + 2, name_end + 2, kWhite, kRed);  // the "|" after it
    EXPECT_EQ(terminal.CursorColumn(), 11 + CellsOf(prompt));
    EXPECT_EQ(terminal.AutoMargins(), baseline.auto_margins);
    ExpectEmulatorUntouched(terminal, baseline);
    // An answer the terminal typed itself would stand here already.
    ASSERT_TRUE(terminal.Type("\r"));
  }
  for (const NotesPrompt& page : kNotesPrompts) {
    ASSERT_TRUE(terminal.WaitForText(page.text, kPromptDeadline));
    ASSERT_TRUE(terminal.Type(" "));
  }
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_TRUE(terminal.End().exited);
  EXPECT_EQ(terminal.End().exit_code, 0);
  ExpectEmulatorUntouched(terminal, baseline);
  EXPECT_TRUE(terminal.AutoMargins());
  EXPECT_TRUE(terminal.CursorVisible());

  const std::string target = directory.ReadFile("REDOVO.CNF");
  const std::string origin_item =
      "(B) * Origin line of Netmail conference\r\n"
      ";Do not exceed 65 characters on the line below         to "
      "here->|\r\n" +
      kSystemName.bytes + "\r\n";
  EXPECT_NE(target.find(origin_item), std::string::npos) << "the origin line, byte for byte";
  std::string entries;
  int id = 1;
  for (const HostileName& name : kAreaNames) {
    const std::string number = (id < 10 ? "00" : "0") + std::to_string(id);
    ++id;
    entries += number + "     " + PadRight("C:\\ECHO", 25) + "     " + PadRight(name.bytes, 15) +
               "      <10>\r\n";
  }
  EXPECT_TRUE(target.ends_with(entries)) << "the conference list, byte for byte";
}

}  // namespace
