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
// it with the cursor behind them: four, the width REDOVO.CNF gives a level
// (<####>); a character written into the row's last cell moves the cursor
// on, which scrolls the one-row window.
constexpr std::string_view kPromptStart = "Echo Area | ";
constexpr std::string_view kPromptMiddle = " | What security level <";
constexpr std::string_view kPromptEnd = "> ? ";
constexpr int kTypedRoom = 4;
constexpr std::string_view kCutMarker = "~";

// A level too long for its room: its start, the last cell a "~".
ShortString CutLevelTo(const ShortString& level, int width) {
  if (level.length <= width) return level;
  if (width <= 0) return ShortString{};
  return Append(Slice(level, 1, static_cast<std::int16_t>(width - 1)), ToShortString(kCutMarker));
}

// A name too long for its room keeps both its ends around a "~", the start
// never shorter than the end, so that ATLANTIC_WEATHER and ATLANTIC_FISHING
// still look different when cut.
ShortString CutNameTo(const ShortString& name, int width) {
  if (name.length <= width) return name;
  if (width <= 0) return ShortString{};
  const int kept = width - 1;
  const int end_length = kept / 2;
  const int start_length = kept - end_length;
  ShortString cut = Slice(name, 1, static_cast<std::int16_t>(start_length));
  cut = Append(cut, ToShortString(kCutMarker));
  return Append(cut, Slice(name, static_cast<std::int16_t>(name.length - end_length + 1),
                           static_cast<std::int16_t>(end_length)));
}

// The width of the current text window, in cells.
int WindowWidth() { return (WindowBottomRight & 0xFF) - (WindowTopLeft & 0xFF) + 1; }

// Shows text cut to shown on the screen, while a transcript (a batch run)
// keeps it whole; file_text: bytes of DBRIDGE.CFG, shown as glyphs.
void ShowShortened(const ShortString& shown, const ShortString& whole, bool file_text) {
  TranscribeOnly(whole.chars.data(), whole.length, file_text);
  const Untranscribed screen_only;
  if (file_text) {
    ShowFileText(shown);
  } else {
    ShowText(shown);
  }
}

// Five pieces: the name and the default stand out in yellow. A long name
// would push the prompt out of its one-row window, so the screen shows it cut.
void ShowAreaPrompt(const ShortString& name) {
  if (!PictureShown) {
    // Unseen, the prompt needs neither fitting nor colours: the transcript
    // takes the name and the default whole.
    ShowText(ToShortString(kPromptStart));
    TranscribeOnly(name.chars.data(), name.length, true);
    ShowText(ToShortString(kPromptMiddle));
    TranscribeOnly(DefaultSecurity.chars.data(), DefaultSecurity.length, false);
    ShowText(ToShortString(kPromptEnd));
    return;
  }
  const AreaPromptFit shown = FitAreaPrompt(name, DefaultSecurity, WindowWidth());
  SetForeground(15);
  ShowText(ToShortString(kPromptStart));
  SetForeground(14);
  ShowShortened(shown.name, name, true);
  SetForeground(15);
  ShowText(ToShortString(kPromptMiddle));
  SetForeground(14);
  ShowShortened(shown.level, DefaultSecurity, false);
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
  // The level gives way only where it would leave the name fewer than two cells.
  fit.level = CutLevelTo(level, room - 2);
  fit.name = CutNameTo(name, room - fit.level.length);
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
