// ShowNotes: each page of the table under its heading. A page fills the
// eleven interior rows exactly; its last line has no line end, so the
// window does not scroll while it waits for the key.
#include "convert/notes_pages.h"

#include <cstddef>
#include <cstdint>

#include "console/framed_window.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "convert/operator_prompts.h"
#include "text/program_stop.h"
#include "text/short_string.h"

const NumberedSourceFile ThisFile(37);

namespace {

// Black on cyan in colour; light grey where the window is black.
std::uint8_t BodyColour() { return IsColourDisplay() ? 0 : 7; }

// The page number and the count are one digit each.
static_assert(kNotesPageCount <= 9);
// Every page gives all its rows: one left out would leave the page short.
static_assert([] {
  for (const NotesPage& page : kNotesPages) {
    for (const NotesRow& row : page.rows) {
      if (row.text == nullptr) return false;
    }
  }
  return true;
}());

void ShowHeading(std::size_t page) {
  const char number[] = {static_cast<char>('0' + page), '\0'};
  const char count[] = {static_cast<char>('0' + kNotesPageCount), '\0'};
  ShortString heading = ToShortString("Here are a few points you should be aware of : <page ");
  heading = Append(heading, ToShortString(number));
  heading = Append(heading, ToShortString(" of "));
  heading = Append(heading, ToShortString(count));
  heading = Append(heading, ToShortString(">"));
  ShowLine(heading);
  ShowLine();
}

// The key that turns the page is discarded with everything typed ahead, so
// nothing of it reaches the next page or the shell after the program.
void PageBreak() {
  ShowLine();
  ShowLine();
  SetForeground(7);
  ShowText(CentreText(ToShortString("press any key"), 68));
  WaitForKey();
  FlushKeyboard();
}

void ShowPageBody(const NotesPage& page) {
  for (const NotesRow& row : page.rows) {
    if (!row.then_default_security) {
      ShowLine(ToShortString(row.text));
      continue;
    }
    ShowText(ToShortString(row.text));
    ShowText(DefaultSecurity);
    ShowLine(ToShortString(","));
  }
}

}  // namespace

void ShowNotes() {
  FlushKeyboard();
  OpenFramedWindow(7, 6, 77, 18, 15, IsColourDisplay() ? 3 : 0, 1);
  HideCursor();
  for (std::size_t page = 1; page <= kNotesPageCount; ++page) {
    ShowHeading(page);
    SetForeground(BodyColour());
    ShowPageBody(kNotesPages[page - 1]);
    PageBreak();
    if (page < kNotesPageCount) {
      ClearWindow();
      SetForeground(15);
    }
  }
  CloseTopWindow();
}
