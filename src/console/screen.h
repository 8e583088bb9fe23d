// The character screen: the one text window, the current attribute, the
// cursor, the console output driver and the pause. Owns the console state
// and ScreenState. Positions passed in are 1-based; stored ones 0-based
// (column in the low byte, row in the high byte).
#pragma once

#include <cstdint>

#include "text/text_file.h"

enum AdapterKind : std::uint8_t {
  MonoAdapter = 0,
  CgaAdapter = 1,
  McgaAdapter = 2,
  EgaAdapter = 3,
  VgaAdapter = 4,
  PgaAdapter = 5,
};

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
  std::uint8_t VideoPage = 0;
  std::uint16_t VideoBase = 0xB800;
  bool TextModeActive = true;
  AdapterKind Adapter = VgaAdapter;
  HerculesModel HerculesCard = NotHercules;
};

extern ScreenState Screen;
extern std::uint8_t CurrentAttribute;
extern std::uint16_t WindowTopLeft;
extern std::uint16_t WindowBottomRight;
extern bool DirectScreenWrites;
extern bool AvoidSnow;
extern bool BreakEnabled;
extern bool EofKeyEnabled;
extern std::uint16_t LoopsPerMs;

bool IsColourDisplay();
void SetForeground(std::uint8_t colour);
void SetBackground(std::uint8_t colour);
void SetWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
void MoveCursor(std::uint8_t column, std::uint8_t row);
void MoveCursorAbsolute(std::uint8_t column, std::uint8_t row);
void ClearWindow();
void ShowCursor();
void HideCursor();
void SetCursorShape(std::uint8_t start, std::uint8_t end);
void PauseMs(std::uint16_t milliseconds);
void CalibratePause();
// Gives stream the console driver; also sets LineLimit to 126.
void BindConsole(TextFile& stream);
// Shows the stream's pending characters, then acts on a pending break.
void ConsoleWrite(TextFile& stream);
void ConsoleWriteChar(std::uint8_t character);
