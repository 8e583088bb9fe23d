// WriteConferenceList and the entry layout. Areas keep the order and the
// numbers of DBRIDGE.CFG; nothing is sorted or merged. The keyboard is
// flushed once, before the first area, so that lines typed ahead answer the
// areas in turn.
#include "convert/conference_list.h"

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

// Five pieces: the name and the default stand out in yellow.
void ShowAreaPrompt(const ShortString& name) {
  SetForeground(15);
  ShowText(ToShortString("Echo Area | "));
  SetForeground(14);
  ShowFileText(name);
  SetForeground(15);
  ShowText(ToShortString(" | What security level <"));
  SetForeground(14);
  ShowText(DefaultSecurity);
  SetForeground(15);
  ShowText(ToShortString("> ? "));
}

}  // namespace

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
