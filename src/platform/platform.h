// Platform: the one boundary between the console and the machine. The console,
// the line editor and the framed windows work on the picture the console owns
// (VideoCells), which the platform is handed once to present; TerminalPlatform
// serves a real terminal, BatchPlatform answer lines and a plain transcript,
// FakePlatform (tests) a script. Positions here are 0-based.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// One screen cell: a code page 437 character and a PC text attribute.
struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

struct CellPosition {
  std::uint8_t column = 0;
  std::uint8_t row = 0;
  bool operator==(const CellPosition&) const = default;
};

// Cursor scan lines; bit 5 of start hides the cursor.
struct CursorShape {
  std::uint8_t start = 6;
  std::uint8_t end = 7;
  bool operator==(const CursorShape&) const = default;
};

// The picture, as the PC's video memory holds it: columns x rows cells, row
// by row from the top, with the cursor's place and shape. Plain data, written
// by the console directly; a platform only reads it, when it presents.
struct VideoCells {
  std::uint8_t columns = 0;
  std::uint8_t rows = 0;
  std::vector<Cell> cells;
  CellPosition cursor;
  CursorShape shape;
};

// A keystroke as on the PC: character code and scan code; 0000h is the break.
struct Keystroke {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
  bool operator==(const Keystroke&) const = default;
};

// What start-up learns of the display: a PC video mode (3 colour, 7
// monochrome, 2 grey), its size, whether the cell under the cursor can be
// read (a terminal cannot), and whether anyone sees the picture at all (a
// batch run's transcript is made of the text alone).
struct DisplayDescription {
  std::uint8_t mode = 3;
  std::uint8_t columns = 80;
  std::uint8_t rows = 25;
  bool cells_readable = false;
  bool picture_shown = true;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual DisplayDescription Describe() const = 0;

  // Hands over, once, at the start: the picture to present from now on,
  // sized to the description, and the function to call when the break key
  // is pressed (after the break keystroke, 0000h, is queued; it only sets a
  // flag). Both outlive the platform. A platform that knows what its
  // display shows (cells that can be read) puts that in the picture.
  virtual void Attach(VideoCells& picture, void (*on_break)()) = 0;

  virtual void Beep() = 0;

  // True when a keystroke can be taken without waiting; never blocks.
  virtual bool KeystrokeWaiting() = 0;
  // Takes the next keystroke, waiting for one.
  virtual Keystroke TakeKeystroke() = 0;
  // Blocks until input may be waiting or a signal arrived; costs no CPU.
  // Returns at once, drawing nothing, when a keystroke can be taken or a
  // stop is due.
  virtual void WaitForInput() = 0;
  // Pauses; ends early when a stop signal or the break arrives.
  virtual void Sleep(std::uint16_t milliseconds) = 0;

  // Acts on the signals that arrived, without waiting and without a system
  // call when none did: a break is queued and its handler called, a stop
  // signal becomes pending. For work that does not wait for keys.
  virtual void CheckSignals() = 0;

  // A signal that must stop the program (SIGTERM, SIGHUP, or SIGHUP for
  // standard input at its end), or 0.
  virtual int PendingStopSignal() const = 0;

  // Brings what the operator sees up to date with the picture.
  virtual void Present() = 0;

  // For a platform that answers whole lines (a batch run): the line editor
  // is about to read one. A terminal has nothing to do here.
  virtual void LineWanted() {}
  // True once such a platform has no answers left: each line read then
  // ends at once, empty. A keyboard never runs out.
  virtual bool AnswersEnded() const { return false; }
  // The count characters the console writes as text (prompts, notes, an
  // echoed key), for a platform that keeps a plain transcript; glyph: shown
  // as glyphs even where they are control bytes. The picture gets them
  // either way.
  virtual void Transcribe(const std::uint8_t* /*characters*/, std::uint16_t /*count*/,
                          bool /*glyph*/) {}

  // At the stop: a last Present, the terminal as it was found, then
  // last_words (the run-time error report, or nothing) at the cursor, and
  // the cursor on column 1 of a line below the picture, where whatever is
  // written afterwards lands.
  virtual void Finish(std::string_view last_words) = 0;

  // After Finish: writes line (the summary of a complete run, or nothing)
  // where the program's plain output goes, and says whether all of that
  // output was written, errno saying why not. A terminal's lost output is
  // a hangup, acted on when it happens, so a terminal only writes.
  virtual bool WriteLastLine(std::string_view line);
};

// The platform the console runs on; set by StartConsole.
extern Platform* ActivePlatform;
