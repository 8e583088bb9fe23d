// ShowNotes and the page texts. Each page fills the eleven interior rows
// exactly; its last line has no line end, so the window does not scroll
// while it waits for the key.
#include "convert/notes_pages.h"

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

void ShowHeading(int page) {
  const char number[] = {static_cast<char>('0' + page), '\0'};
  ShortString heading = ToShortString("Here are a few points you should be aware of : <page ");
  heading = Append(heading, ToShortString(number));
  heading = Append(heading, ToShortString(" of 4>"));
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

void ShowPageBody(int page) {
  switch (page) {
    case 1:
      ShowLine(ToShortString("1. D'Bridge DOES NOT generate nodelist info that is compatible"));
      ShowLine(ToShortString("   with REDOVO. You will need to use another utility to generate"));
      ShowLine(ToShortString("   the Version 6 NODELIST.DAT and NODELIST.IDX. These should be"));
      ShowLine(ToShortString("   placed in the D'Bridge nodelist directory. These ARE not "));
      ShowLine(ToShortString("   critical for running REDOVO as an echomail Door, unless you"));
      ShowLine(ToShortString("   wish your users to have access to NetMail."));
      break;
    case 2:
      ShowLine(
          ToShortString("2. Security access to join <SYSOP> conferences has been set to 1000"));
      ShowLine(ToShortString("   You may change it by editing the REDOVO.CNF file."));
      ShowLine(ToShortString("3. The maximum allowable file size for an extract mail packet has"));
      ShowLine(ToShortString("   been set to 750K. It may be increased to 9999K max."));
      ShowText(ToShortString("4. Security level needed to ENTER a message has been set to "));
      ShowText(DefaultSecurity);
      ShowLine(ToShortString(","));
      ShowLine(ToShortString("   - the default echomail sec. level you specified."));
      break;
    case 3:
      ShowLine(ToShortString("5. The number of months inactivity before a user's info is"));
      ShowLine(ToShortString("   deleted from the REDOVO.DAT file has been set to 4."));
      ShowLine(ToShortString("6. Any *.MO? netmail packets will be created with PKPAK."));
      ShowLine(ToShortString("7. Users can choose from ARC, LHARC, PKPAK or PKZIP to pack the"));
      ShowLine(ToShortString("   extracted messages."));
      ShowLine(ToShortString("8. Conference numbers correspond to the D'Bridge numbers."));
      break;
    default:
      ShowLine(ToShortString("Any of these settings can be changed by editing the REDOVO.CNF"));
      ShowLine(ToShortString("file with a text editor. It is a standard ASCII file."));
      ShowLine(ToShortString(""));
      ShowLine(ToShortString("I hope this utility makes your installation of ECHOMAIL an"));
      ShowLine(ToShortString("easier task."));
      ShowLine(ToShortString("                           KALVOR"));
      break;
  }
}

}  // namespace

void ShowNotes() {
  FlushKeyboard();
  OpenFramedWindow(7, 6, 77, 18, 15, IsColourDisplay() ? 3 : 0, 1);
  HideCursor();
  for (int page = 1; page <= 4; ++page) {
    ShowHeading(page);
    SetForeground(BodyColour());
    ShowPageBody(page);
    PageBreak();
    if (page < 4) {
      ClearWindow();
      SetForeground(15);
    }
  }
  CloseTopWindow();
}
