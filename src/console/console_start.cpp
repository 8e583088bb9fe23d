// Console start-up and stop: takes the display's description from the
// platform into ScreenState, sizes the picture and hands it to the platform,
// sets the first console state, takes over the break key and binds the
// console streams. Owns no state of its own.
#include "console/console_start.h"

#include "console/console_streams.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "text/program_stop.h"
#include "text/text_file.h"

const NumberedSourceFile ThisFile(15);

void StartConsole(Platform& platform) {
  ActivePlatform = &platform;
  const DisplayDescription display = platform.Describe();

  // A terminal is always in a text mode: 3 for colour, 7 monochrome, 2 grey.
  Screen = ScreenState{};
  Screen.ModeNumber = display.mode;
  Screen.ScreenColumns = display.columns;
  Screen.ScreenRows = display.rows;
  Screen.TallFont = false;
  Screen.HerculesCard = NotHercules;
  PictureShown = display.picture_shown;
  SizeVideo(display.columns, display.rows);
  platform.Attach(Video, OnBreakKey);

  BreakEnabled = true;
  EofKeyEnabled = false;
  PendingScanCode = 0;
  BreakPending = false;

  WindowTopLeft = 0;
  WindowBottomRight =
      static_cast<std::uint16_t>(((Screen.ScreenRows - 1) << 8) | (Screen.ScreenColumns - 1));

  // A terminal cannot report what it shows, so it starts in light grey on
  // black; the blink bit is never taken over.
  CurrentAttribute = 0x07;
  TranscribeText = true;
  if (display.cells_readable) {
    const CellPosition cursor = Video.cursor;
    if (const Cell* under = ScreenCell(cursor.column, cursor.row)) {
      CurrentAttribute = under->attribute & 0x7F;
    }
  }

  SetStopPoll(ActOnPendingStop);
  CalibratePause();

  BindConsole(ConsoleInput);
  OpenForReading(ConsoleInput);
  BindConsole(ConsoleOutput);
  OpenForWriting(ConsoleOutput);
  AddExitHook(StopConsole);
}

void StopConsole() {
  // The run's end is decided: a break pressed before the platform's Finish
  // gives the terminal its own break handling back is not taken.
  BreakEnabled = false;
}
