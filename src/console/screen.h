// The character screen: the picture (cells, cursor place and shape), the one
// text window and the current attribute. Owns the console state, ScreenState
// and Video. Positions passed in are 1-based; stored ones 0-based
// (column in the low byte, row in the high byte).
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum HerculesModel : std::uint8_t {
  NotHercules = 0,
  HerculesStandard = 1,
  HerculesPlus = 2,
  HerculesInColor = 3,
};

struct ScreenState {
  std::uint8_t ModeNumber = 3;
  bool TallFont = false;
  std::uint8_t ScreenColumns = 80;
  std::uint8_t ScreenRows = 25;
  HerculesModel HerculesCard = NotHercules;
};

extern ScreenState Screen;
// What the screen shows: the console and the framed windows write it, the
// platform presents it. Start-up sizes it to the display.
extern VideoCells Video;
extern std::uint8_t CurrentAttribute;
extern std::uint16_t WindowTopLeft;
extern std::uint16_t WindowBottomRight;
// False when no one sees the picture (a batch run, whose transcript is made
// of the text alone): the console then passes its text to the transcript and
// leaves the picture, its cells and its cursor, as they are, and rings no
// bell. Start-up sets it from the platform's description.
extern bool PictureShown;
// While true, what the console shows is also passed to the platform's
// transcript; off while a frame's corners are written, which are drawing.
extern bool TranscribeText;
// While one lives, what the console shows stays out of the transcript (a
// frame's corners, text the transcript gets in another form); a break acted
// on meanwhile unwinds through it and puts the setting back.
struct Untranscribed {
  bool was = TranscribeText;
  Untranscribed() { TranscribeText = false; }
  ~Untranscribed() { TranscribeText = was; }
  Untranscribed(const Untranscribed&) = delete;
  Untranscribed& operator=(const Untranscribed&) = delete;
};

// Makes Video columns x rows blank cells in light grey on black,
// with the cursor at the top-left and the normal underline shape.
void SizeVideo(std::uint8_t columns, std::uint8_t rows);
// The picture's cell at 0-based screen position (column, row), or null when the
// position lies off the screen or no picture is shown.
Cell* ScreenCell(int column, int row);
// Moves the text window's rows up by lines, blanking the freed rows in
// CurrentAttribute; 0 lines blanks the whole window. Nothing when no picture
// is shown.
void ScrollWindowUp(std::uint8_t lines);

// True when the display is to be used in colour (not modes 0, 2 or plain 7).
bool IsColourDisplay();
// Sets bits 0-3 and 7 of CurrentAttribute; 16 and above selects blink.
void SetForeground(std::uint8_t colour);
// Sets bits 4-6 of CurrentAttribute from colour mod 8.
void SetBackground(std::uint8_t colour);
// Makes the 1-based inclusive rectangle the text window and puts the cursor
// on its top-left cell; an invalid rectangle changes nothing.
void SetWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
// Moves the cursor to a 1-based position in the text window; ignored outside it.
void MoveCursor(std::uint8_t column, std::uint8_t row);
// Moves the cursor to a 1-based screen position, without any test.
void MoveCursorAbsolute(std::uint8_t column, std::uint8_t row);
// Blanks the text window in CurrentAttribute; cursor to its top-left cell.
void ClearWindow();
// The normal underline cursor for the display.
void ShowCursor();
// No visible cursor.
void HideCursor();
// The cursor shape by scan lines; bit 5 of start hides it.
void SetCursorShape(std::uint8_t start, std::uint8_t end);
// Shows the picture as it stands, for one that is complete before work that
// may take a while; otherwise it goes out when the program next waits.
void ShowPictureNow();
// Shows count characters at the cursor as ConsoleWriteChar does, with the
// cursor read and set once for the run.
void ConsoleWriteRun(const std::uint8_t* characters, std::uint16_t count);
// Shows one character at the cursor, with CR, LF, BS and BEL acted on.
void ConsoleWriteChar(std::uint8_t character);
// Shows one character at the cursor as its glyph, CR, LF, BS and BEL too.
void ConsoleWriteGlyph(std::uint8_t character);
// Passes count characters to the transcript alone (glyph: as their glyphs),
// for text that the screen shows shortened while the transcript keeps it
// whole.
void TranscribeOnly(const std::uint8_t* characters, std::uint16_t count, bool glyph);
