// ConvertConfiguration: the keyword searches in their fixed order, the items
// of REDOVO.CNF that each found keyword brings, the fixed items (G) to (M)
// and the questions between them. An item missing from DBRIDGE.CFG is left
// out whole, together with the empty line that opens it.
#include "convert/conversion.h"

#include "convert/conference_list.h"
#include "convert/dbridge_scanner.h"
#include "convert/operator_prompts.h"
#include "convert/target_file.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(31);

void ConvertConfiguration() {
  OpenSource();
  // Any spelling finds an existing file; a new one is created in upper
  // case, as DOS stores every name and as the program's messages call it.
  TargetLinesWritten = 0;
  EchoAreasWritten = 0;
  AssignFile(TargetFile, ToShortString("REDOVO.CNF"));
  OpenForWriting(TargetFile);
  CheckIo();

  // (A), with the file's own header, which goes only with the sysop's name.
  if (FindKeyword(OperatorNameKeyword)) {
    WriteTargetLine(ToShortString(";  REDOVO.CNF made by KALVOR v. 1.0 from DBRIDGE.CFG"));
    WriteTargetLine(ToShortString(";  Below options must be kept in the same order."));
    WriteTargetLine(ToShortString(";  Conference list is best sorted in alphabetical order."));
    WriteTargetLine(ToShortString(";"));
    WriteTargetLine(
        ToShortString(";  Each item is allowed only one line except for conference list."));
    WriteTargetLine(ToShortString(";"));
    WriteTargetLine(ToShortString(";(A) Sysops   Firstname Lastname"));
    WriteTargetLine(ExtractValue(OperatorNameKeyword));
  }

  // (B): the comment lines go out before the operator is asked.
  RewindSource();
  if (FindKeyword(SystemNameKeyword)) {
    WriteTargetLine(ToShortString(""));
    WriteTargetLine(ToShortString(";(B) * Origin line of Netmail conference"));
    WriteTargetLine(
        ToShortString(";Do not exceed 65 characters on the line below         to here->|"));
    const ShortString shown = ExtractValue(SystemNameKeyword);
    WriteTargetLine(ConfirmOriginLine(shown));
  }

  AskDefaultSecurity();

  // (C), (D) and (E) share one pass: the node number is looked for only
  // below the net number, the nodelist only below the node number.
  RewindSource();
  if (FindKeyword(NetKeyword)) {
    WriteTargetLine(ToShortString(""));
    WriteTargetLine(ToShortString(";(C) Your Net  Number (usually 3 digit)"));
    WriteTargetLine(ExtractValue(NetKeyword));
  }
  if (FindKeyword(NodeKeyword)) {
    WriteTargetLine(ToShortString(""));
    WriteTargetLine(ToShortString(";(D) Your Node Number (usually 2 digit)"));
    WriteTargetLine(ExtractValue(NodeKeyword));
  }
  if (FindKeyword(NodelistKeyword)) {
    WriteTargetLine(ToShortString(""));
    WriteTargetLine(
        ToShortString(";(E) Drive:\\Path of NODELIST.IDX & NODELIST.DAT "
                      "(version 6) that lists"));
    WriteTargetLine(ToShortString(";     all the sysops names and their  Net/Node numbers."));
    WriteTargetLine(
        ToShortString(";     (used in the Netmail Net/Node number "
                      "verification in Entering Netmail)"));
    WriteTargetLine(ExtractValue(NodelistKeyword));
  }

  // (F)
  RewindSource();
  if (FindKeyword(DiskBasedQueueKeyword)) {
    WriteTargetLine(ToShortString(""));
    WriteTargetLine(ToShortString(";(F) Drive:\\Path of Binkley's Outbound Area"));
    WriteTargetLine(
        ToShortString(";   (will create the .FLO (File Attach) files in "
                      "this sub-directory)"));
    WriteTargetLine(
        ToShortString(";         NONE    will not create files and will "
                      "mark attributes only in #.Msg"));
    WriteTargetLine(ExtractValue(DiskBasedQueueKeyword));
  }

  // (G)
  WriteTargetLine(ToShortString(""));
  WriteTargetLine(ToShortString(";(G) Filename of Default Extract File (must have .TXT)"));
  WriteTargetLine(ToShortString("ECHOMAIL.TXT"));
  WriteTargetLine(ToShortString(""));

  // The area window opens empty here and stays open while (H) to (M) and the
  // list's header are written, so that a failure there is reported in it.
  OpenAreaWindow();

  // (H) to (M), each followed by an empty line.
  WriteTargetLine(
      ToShortString(";(H) Security Access to join <SYSOP> conferences and "
                    "read all mail (4 digits)"));
  WriteTargetLine(ToShortString("1000"));
  WriteTargetLine(ToShortString(""));
  WriteTargetLine(
      ToShortString(";(I) Maximum amount of K bytes an Extract file can use  (4 digits)"));
  WriteTargetLine(ToShortString("750"));
  WriteTargetLine(ToShortString(""));
  WriteTargetLine(ToShortString(";(J) Security Access needed to ENTER a message (4 digits)"));
  WriteTargetLine(DefaultSecurity);
  WriteTargetLine(ToShortString(""));
  WriteTargetLine(
      ToShortString(";(K) # months of inactivity before a user record is "
                    "erased in redovo.dat"));
  WriteTargetLine(ToShortString("4"));
  WriteTargetLine(ToShortString(""));
  WriteTargetLine(ToShortString(";(L) Program for Packing Messages into .MO? files"));
  WriteTargetLine(ToShortString(";    Options are : ARC, LHARC, PKARC, PKPAK, PKZIP, or NONE"));
  WriteTargetLine(ToShortString(";    NONE  will create only .PKT files, and not .MO? files"));
  WriteTargetLine(ToShortString("PKPAK"));
  WriteTargetLine(ToShortString(""));
  WriteTargetLine(
      ToShortString(";(M) Programs that a remote caller can use for packing "
                    "the extract file"));
  WriteTargetLine(ToShortString(";    Options are : ARC,LHARC,PKARC,PKPAK,PKZIP, or NONE"));
  WriteTargetLine(ToShortString(";    multiple options must be separated with a , or a space"));
  WriteTargetLine(ToShortString("ARC,LHARC,PKPAK,PKZIP"));
  WriteTargetLine(ToShortString(""));

  WriteConferenceList();
}
