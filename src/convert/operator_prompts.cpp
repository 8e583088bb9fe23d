// The origin line and default level dialogues and the area window, each a
// framed window over the title near the bottom of the screen. Keys typed
// before a dialogue are flushed, with short pauses in between, so that no
// key meant for the previous screen answers the next question.
#include "convert/operator_prompts.h"

#include "console/framed_window.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "text/program_stop.h"
#include "text/text_file.h"

const NumberedSourceFile ThisFile(35);

ShortString OriginLine;
ShortString DefaultSecurity;

namespace {

// Window colours on a colour display; white on black everywhere else.
struct WindowColours {
  std::uint8_t foreground;
  std::uint8_t background;
};

WindowColours ColoursFor(WindowColours on_colour) {
  if (IsColourDisplay()) return on_colour;
  return {15, 0};
}

void OpenPromptWindow(std::int16_t top, WindowColours on_colour) {
  const WindowColours colours = ColoursFor(on_colour);
  OpenFramedWindow(10, top, 70, 24, colours.foreground, colours.background, 1);
}

}  // namespace

void ShowText(const ShortString& text, std::source_location where) {
  WriteText(ConsoleOutput, text);
  CheckIo(where);
}

void ShowLine(const ShortString& text, std::source_location where) {
  WriteLine(ConsoleOutput, text);
  CheckIo(where);
}

void ShowFileText(const ShortString& text) {
  // A BEL, BS or LF in a name is a character of that name, not an order to
  // the screen: the operator sees it, the bell stays quiet and the cursor
  // does not jump.
  for (int position = 1; position <= text.length; ++position) ConsoleWriteGlyph(text.At(position));
  HandlePendingBreak();
}

ShortString ReadAnswer(std::source_location where) {
  ShortString answer = ReadLine(ConsoleInput);
  CheckIo(where);
  return answer;
}

bool TakesDefault(const ShortString& answer) { return answer < ToShortString(" "); }

ShortString ConfirmOriginLine(const ShortString& shown) {
  // The pauses give keys typed at the previous screen time to arrive, so
  // that the flushes catch them.
  FlushKeyboard();
  PauseMs(250);
  FlushKeyboard();
  PauseMs(500);
  FlushKeyboard();

  // Blue on light grey: the background keeps only its low three bits (71h).
  OpenPromptWindow(21, {1, 15});
  ShowCursor();
  ShowLine(ToShortString("NETMAIL Origin line will be :"));
  ShowFileText(shown);
  ShowText(ToShortString("    -    Is this ok ? "));

  ShortString answer = UpperCaseText(ReadAnswer());
  if (TakesDefault(answer)) answer = ToShortString("Y");

  if (answer == ToShortString("Y")) {
    OriginLine = shown;
  } else {
    MoveCursor(1, 1);
    ClearWindow();
    FlushKeyboard();
    ShowLine(ToShortString("Enter the new ORIGIN line : "));
    OriginLine = ReadAnswer();  // as typed, and possibly empty
  }
  CloseTopWindow();
  return OriginLine;
}

void AskDefaultSecurity() {
  PauseMs(250);
  FlushKeyboard();
  PauseMs(500);
  FlushKeyboard();

  OpenPromptWindow(22, {15, 4});
  ShowCursor();
  FlushKeyboard();
  // An empty level would leave every area without a default: ask again.
  do {
    ClearWindow();
    ShowText(ToShortString("Enter a DEFAULT echomail security level : "));
    DefaultSecurity = ReadAnswer();
    // Answers that ran out would ask for ever: the run cannot go on, and
    // the old REDOVO.CNF stays.
    if (DefaultSecurity.length == 0 && AnswersEnded()) {
      AddStopWarning(
          "kalvor: the answers ended before \"Enter a DEFAULT echomail security level\" was "
          "answered");
      StopProgram(10);
    }
  } while (DefaultSecurity.length == 0);
  CloseTopWindow();
}

void OpenAreaWindow() {
  FlushKeyboard();
  FlushKeyboard();
  OpenPromptWindow(22, {15, 4});
  ShowCursor();
  FlushKeyboard();
  ClearWindow();
}

void CloseAreaWindow() {
  CloseTopWindow();
  HideCursor();
}
