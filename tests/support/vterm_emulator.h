// VtermEmulator: libvterm as the terminal that tests, fuzz targets and
// benchmarks read a program's bytes on. Owns the emulator and a record of
// what it was asked to do besides drawing: scrolling, bells, title and mode
// changes, sequences it did not act on, answers to queries. Positions
// passed in and handed out are 0-based.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A colour as the emulator holds it: a palette index, or the default.
struct CellColour {
  bool is_default = true;
  int index = -1;  // palette index when not default; -2 for a direct RGB colour
  bool operator==(const CellColour&) const = default;
};

// Colours and the bold attribute of one cell.
struct CellLook {
  CellColour foreground;
  CellColour background;
  bool bold = false;
};

// What a stray control sequence could change in the emulator besides the
// cells: titles, screen modes, the bytes its keys send, its default colours.
struct EmulatorModes {
  std::string title;      // as last set by OSC 0 or 2
  std::string icon_name;  // as last set by OSC 0 or 1
  bool alternate_screen = false;
  bool reverse_video = false;
  int mouse = 0;                         // mouse reporting, 0 when off
  std::string up_key;                    // ESC [ A, or ESC O A in application cursor mode
  std::string keypad_five_key;           // "5", or ESC O u in application keypad mode
  std::string enter_key;                 // CR, or CR LF in new-line mode
  std::string paste_start;               // empty unless bracketed paste is on
  std::uint32_t default_foreground = 0;  // 0xRRGGBB
  std::uint32_t default_background = 0;
};

// The character set the emulated terminal reads its program's bytes in.
// libvterm itself, out of UTF-8 mode, reads the upper half through the
// US ASCII set (E9h shows as "i"); an 8-bit Latin-1 terminal is emulated by
// reading each byte of A0h and above as the character of that number, and
// a byte of 80h to 9Fh (a C1 control) as nothing, noted in unhandled. The
// line-drawing set (ESC ( 0, or SO once ESC ) 0 made it G1) works in both.
enum class VtermEncoding : std::uint8_t { Utf8, Latin1 };

// Names of the fields of after that differ from before ("title", "up_key"...).
std::vector<std::string> ModesDifferences(const EmulatorModes& before, const EmulatorModes& after);

class VtermEmulator {
 public:
  // A reset emulator of columns x rows, UTF-8 unless told, with an alternate
  // screen to switch to (so that a switch is seen).
  VtermEmulator(int columns, int rows, VtermEncoding encoding = VtermEncoding::Utf8);
  ~VtermEmulator();
  VtermEmulator(const VtermEmulator&) = delete;
  VtermEmulator& operator=(const VtermEmulator&) = delete;

  // Takes bytes as the terminal reads them from its program.
  void Feed(std::string_view bytes);
  // Gives the emulator a new size, as a terminal window is resized; what
  // the emulator does meanwhile (lines pushed off the top) counts in scrolls.
  void Resize(int columns, int rows);
  // Blanks the screen behind the program's back, as a terminal that lost its
  // picture; nothing is recorded.
  void ForgetScreen();

  // The cell at column and row.
  VTermScreenCell CellAt(int column, int row) const;
  // Columns first..last of row (inclusive) as UTF-8; empty cells read as blanks.
  std::string Text(int row, int first_column, int last_column) const;
  CellLook LookAt(int column, int row) const;
  // The colours and bold attribute that the next character would be written in.
  CellLook Pen() const;
  VTermPos Cursor() const;
  // The emulator's modes now; asks it what its keys would send, without the
  // bytes counting as answers.
  EmulatorModes Modes();

  // Called with each answer as the emulator gives it, after it is kept.
  std::function<void(std::string_view)> on_answer;

  // Whether the cursor shows, as last set.
  bool cursor_visible = true;
  // Bells rung.
  int bells = 0;
  // Lines pushed off the top and rectangles moved.
  int scrolls = 0;
  // Changes of anything but the cursor: title, alternate screen, reverse screen, mouse ...
  int mode_changes = 0;
  // The title and icon name as last set by OSC 0, 1 or 2.
  std::string title;
  std::string icon_name;
  // Whether the alternate screen and reverse video are on, and the mouse
  // reporting asked for (0 when off).
  bool alternate_screen = false;
  bool reverse_video = false;
  int mouse = 0;
  // Controls and sequences the emulator did not act on, one described a line
  // ("control 05", "osc 4;1;...", "csi ?1$p"...), in order.
  std::vector<std::string> unhandled;
  // Bytes the emulator sent back on its own: answers to queries.
  std::string answers;

 private:
  VtermEncoding encoding_ = VtermEncoding::Utf8;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string* key_probe_ = nullptr;  // while set, the emulator's output lands here
};

// The emulator's colour as an ANSI index, -1 for the default, -2 for RGB
// (which the renderer never sends).
int VtermColourIndex(const VTermColor& colour, bool foreground);
