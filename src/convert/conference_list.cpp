// WriteConferenceList and the entry layout. Areas keep the order and the
// numbers of DBRIDGE.CFG; nothing is sorted or merged. The keyboard is
// flushed once, before the first area, so that lines typed ahead answer the
// areas in turn.
#include "convert/conference_list.h"

#include <string_view>

#include "console/keyboard.h"
#include "console/screen.h"
#include "convert/dbridge_scanner.h"
#include "convert/operator_prompts.h"
#include "convert/target_file.h"
#include "text/program_stop.h"
#include "text/text_file.h"

const NumberedSourceFile ThisFile(33);

namespace {

// Area numbers of one or two characters get leading zeros up to three; the
// length is taken once, before either change.
ShortString PaddedAreaId(const ShortString& id) {
  if (id.length == 1) return Append(ToShortString("00"), id);
  if (id.length == 2) return Append(ToShortString("0"), id);
  return id;
}

// The prompt's fixed pieces, and the typed characters that must fit after
// it with the cursor behind them: a character written into the row's last
// cell moves the cursor on, which scrolls the one-row window.
constexpr std::string_view kPromptStart = "Echo Area | ";
constexpr std::string_view kPromptMiddle = " | What security level <";
constexpr std::string_view kPromptEnd = "> ? ";
constexpr int kTypedRoom = 8;

// text cut to width cells, the last of them a "~"; whole when it fits.
ShortString CutTo(const ShortString& text, int width) {
  if (text.length <= width) return text;
  if (width <= 0) return ShortString{};
  return Append(Slice(text, 1, static_cast<std::int16_t>(width - 1)), ToShortString("~"));
}

// The width of the current text window, in cells.
int WindowWidth() { return (WindowBottomRight & 0xFF) - (WindowTopLeft & 0xFF) + 1; }

// Five pieces: the name and the default stand out in yellow. A long name
// would push the prompt out of its one-row window, so it is shown cut.
void ShowAreaPrompt(const ShortString& name) {
  const AreaPromptFit shown = FitAreaPrompt(name, DefaultSecurity, WindowWidth());
  SetForeground(15);
  ShowText(ToShortString(kPromptStart));
  SetForeground(14);
  ShowFileText(shown.name);
  SetForeground(15);
  ShowText(ToShortString(kPromptMiddle));
  SetForeground(14);
  ShowText(shown.level);
  SetForeground(15);
  ShowText(ToShortString(kPromptEnd));
}

}  // namespace

AreaPromptFit FitAreaPrompt(const ShortString& name, const ShortString& level, int width) {
  const int room =
      width - static_cast<int>(kPromptStart.size() + kPromptMiddle.size() + kPromptEnd.size()) -
      kTypedRoom - 1;
  AreaPromptFit fit{name, level};
  if (name.length + level.length <= room) return fit;
  fit.level = level.length <= room - 2 ? level : CutTo(level, room - 2);
  fit.name = CutTo(name, room - fit.level.length);
  return fit;
}

ShortString FormatConferenceEntry(const ShortString& id, const ShortString& path,
                                  const ShortString& name, const ShortString& access) {
  ShortString entry = PadRight(id, 4);
  entry = Append(entry, ToShortString("    "));
  entry = Append(entry, PadRight(path, 25));
  entry = Append(entry, ToShortString("     "));
  entry = Append(entry, PadRight(name, 15));
  entry = Append(entry, ToShortString("      "));
  return Append(entry, access);
}

void WriteConferenceList() {
  // The area window stays open while the list is written, one prompt per area.
  OpenAreaWindow();
  WriteTargetLine(ToShortString(";(N) Conference List ((similar to areas.net))"));
  WriteTargetLine(
      ToShortString(";ID# Drive:\\Path            DescriptionName     "
                    "<SYSOP> Sysop(Co-sysop) Only"));
  WriteTargetLine(
      ToShortString(";                                            or <####> "
                    "needed security level"));
  WriteTargetLine(
      ToShortString(";                                            or leave "
                    "blank for Public Conf"));
  WriteTargetLine(
      ToShortString(";  ID# is Unique and nonchanging for each conference (range 1-99)"));
  WriteTargetLine(ToShortString(";     (this is vital for the lastmsg read pointer)"));
  WriteTargetLine(
      ToShortString(";     but, the order of the conferences may be sorted as you wish."));
  WriteTargetLine(
      ToShortString(";  Drive:\\Path is the location of the messages for the conference"));
  WriteTargetLine(ToShortString(";  Name of the conference.  Up to 12 characters."));
  WriteTargetLine(
      ToShortString(";    Note: if name has 'netmail' in it, then it is "
                    "handled as a netmail Conf "));
  WriteTargetLine(ToShortString(";"));

  RewindSource();
  FlushKeyboard();
  ShowCursor();
  ClearWindow();

  // The end test follows each pass, so a file without areas still makes one
  // search; a last line without a line end is found like any other.
  bool at_end = false;
  do {
    if (FindKeyword(EchoAreaKeyword)) {
      const EchoAreaFields area = ExtractEchoArea();
      ShowAreaPrompt(area.name);
      const ShortString answer = ReadAnswer();
      const ShortString level = TakesDefault(answer) ? DefaultSecurity : answer;
      const ShortString access = Append(Append(ToShortString("<"), level), ToShortString(">"));
      WriteTargetLine(FormatConferenceEntry(PaddedAreaId(area.id), area.path, area.name, access));
      ++EchoAreasWritten;
    }
    at_end = AtEnd(SourceFile);
    CheckIo();
  } while (!at_end);

  CloseAreaWindow();

  RewindSource();
  if (!FindKeyword(NetworkMailPathKeyword)) return;
  const ShortString netmail_path = ExtractValue(NetworkMailPathKeyword);
  WriteTargetLine(FormatConferenceEntry(ToShortString("099"), netmail_path,
                                        ToShortString("NetMail"), ToShortString("<SYSOP>")));
}
