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
  AssignFile(TargetFile, Text("REDOVO.CNF"));
  OpenForWriting(TargetFile);
  CheckIo();

  // (A), with the file's own header, which goes only with the sysop's name.
  if (FindKeyword(OperatorNameKeyword)) {
    WriteTargetLine(Text(";  REDOVO.CNF made by KALVOR v. 1.0 from DBRIDGE.CFG"));
    WriteTargetLine(Text(";  Below options must be kept in the same order."));
    WriteTargetLine(Text(";  Conference list is best sorted in alphabetical order."));
    WriteTargetLine(Text(";"));
    WriteTargetLine(Text(";  Each item is allowed only one line except for conference list."));
    WriteTargetLine(Text(";"));
    WriteTargetLine(Text(";(A) Sysops   Firstname Lastname"));
    WriteTargetLine(ExtractValue(OperatorNameKeyword));
  }

  // (B): the comment lines go out before the operator is asked.
  RewindSource();
  if (FindKeyword(SystemNameKeyword)) {
    WriteTargetLine(Text(""));
    WriteTargetLine(Text(";(B) * Origin line of Netmail conference"));
    WriteTargetLine(Text(";Do not exceed 65 characters on the line below         to here->|"));
    const ShortString shown = ExtractValue(SystemNameKeyword);
    WriteTargetLine(ConfirmOriginLine(shown));
  }

  AskDefaultSecurity();

  // (C), (D) and (E) share one pass: the node number is looked for only
  // below the net number, the nodelist only below the node number.
  RewindSource();
  if (FindKeyword(NetKeyword)) {
    WriteTargetLine(Text(""));
    WriteTargetLine(Text(";(C) Your Net  Number (usually 3 digit)"));
    WriteTargetLine(ExtractValue(NetKeyword));
  }
  if (FindKeyword(NodeKeyword)) {
    WriteTargetLine(Text(""));
    WriteTargetLine(Text(";(D) Your Node Number (usually 2 digit)"));
    WriteTargetLine(ExtractValue(NodeKeyword));
  }
  if (FindKeyword(NodelistKeyword)) {
    WriteTargetLine(Text(""));
    WriteTargetLine(
        Text(";(E) Drive:\\Path of NODELIST.IDX & NODELIST.DAT "
             "(version 6) that lists"));
    WriteTargetLine(Text(";     all the sysops names and their  Net/Node numbers."));
    WriteTargetLine(
        Text(";     (used in the Netmail Net/Node number "
             "verification in Entering Netmail)"));
    WriteTargetLine(ExtractValue(NodelistKeyword));
  }

  // (F)
  RewindSource();
  if (FindKeyword(DiskBasedQueueKeyword)) {
    WriteTargetLine(Text(""));
    WriteTargetLine(Text(";(F) Drive:\\Path of Binkley's Outbound Area"));
    WriteTargetLine(
        Text(";   (will create the .FLO (File Attach) files in "
             "this sub-directory)"));
    WriteTargetLine(
        Text(";         NONE    will not create files and will "
             "mark attributes only in #.Msg"));
    WriteTargetLine(ExtractValue(DiskBasedQueueKeyword));
  }

  // (G)
  WriteTargetLine(Text(""));
  WriteTargetLine(Text(";(G) Filename of Default Extract File (must have .TXT)"));
  WriteTargetLine(Text("ECHOMAIL.TXT"));
  WriteTargetLine(Text(""));

  // (H) to (M), each followed by an empty line.
  WriteTargetLine(
      Text(";(H) Security Access to join <SYSOP> conferences and "
           "read all mail (4 digits)"));
  WriteTargetLine(Text("1000"));
  WriteTargetLine(Text(""));
  WriteTargetLine(Text(";(I) Maximum amount of K bytes an Extract file can use  (4 digits)"));
  WriteTargetLine(Text("750"));
  WriteTargetLine(Text(""));
  WriteTargetLine(Text(";(J) Security Access needed to ENTER a message (4 digits)"));
  WriteTargetLine(DefaultSecurity);
  WriteTargetLine(Text(""));
  WriteTargetLine(
      Text(";(K) # months of inactivity before a user record is "
           "erased in redovo.dat"));
  WriteTargetLine(Text("4"));
  WriteTargetLine(Text(""));
  WriteTargetLine(Text(";(L) Program for Packing Messages into .MO? files"));
  WriteTargetLine(Text(";    Options are : ARC, LHARC, PKARC, PKPAK, PKZIP, or NONE"));
  WriteTargetLine(Text(";    NONE  will create only .PKT files, and not .MO? files"));
  WriteTargetLine(Text("PKPAK"));
  WriteTargetLine(Text(""));
  WriteTargetLine(
      Text(";(M) Programs that a remote caller can use for packing "
           "the extract file"));
  WriteTargetLine(Text(";    Options are : ARC,LHARC,PKARC,PKPAK,PKZIP, or NONE"));
  WriteTargetLine(Text(";    multiple options must be separated with a , or a space"));
  WriteTargetLine(Text("ARC,LHARC,PKPAK,PKZIP"));
  WriteTargetLine(Text(""));

  WriteConferenceList();
}
