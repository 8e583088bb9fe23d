// ConvertConfiguration: the keyword searches in their fixed order, the items
// of REDOVO.CNF that each found keyword brings, the fixed items (G) to (M)
// and the questions between them. An item missing from DBRIDGE.CFG is left
// out whole, together with the empty line that opens it.
#include "convert/conversion.h"

#include <initializer_list>

#include "convert/conference_list.h"
#include "convert/dbridge_scanner.h"
#include "convert/operator_prompts.h"

TextFile TargetFile;

namespace {

void WriteLines(std::initializer_list<const char*> lines,
                std::source_location where = std::source_location::current()) {
  for (const char* line : lines) WriteTargetLine(Text(line), where);
}

}  // namespace

void WriteTargetLine(const ShortString& line, std::source_location where) {
  WriteLine(TargetFile, line);
  CheckIo(where);
}

void ConvertConfiguration() {
  OpenSource();
  // Any spelling finds an existing file; a new one is created in upper
  // case, as DOS stores every name and as the program's messages call it.
  AssignFile(TargetFile, Text("REDOVO.CNF"));
  OpenForWriting(TargetFile);
  CheckIo();

  // (A), with the file's own header, which goes only with the sysop's name.
  if (FindKeyword(OperatorNameKeyword)) {
    WriteLines({
        ";  REDOVO.CNF made by KALVOR v. 1.0 from DBRIDGE.CFG",
        ";  Below options must be kept in the same order.",
        ";  Conference list is best sorted in alphabetical order.",
        ";",
        ";  Each item is allowed only one line except for conference list.",
        ";",
        ";(A) Sysops   Firstname Lastname",
    });
    WriteTargetLine(ExtractValue(OperatorNameKeyword));
  }

  // (B): the comment lines go out before the operator is asked.
  RewindSource();
  if (FindKeyword(SystemNameKeyword)) {
    WriteLines({
        "",
        ";(B) * Origin line of Netmail conference",
        ";Do not exceed 65 characters on the line below         to here->|",
    });
    const ShortString shown = ExtractValue(SystemNameKeyword);
    WriteTargetLine(ConfirmOriginLine(shown));
  }

  AskDefaultSecurity();

  // (C), (D) and (E) share one pass: the node number is looked for only
  // below the net number, the nodelist only below the node number.
  RewindSource();
  if (FindKeyword(NetKeyword)) {
    WriteLines({"", ";(C) Your Net  Number (usually 3 digit)"});
    WriteTargetLine(ExtractValue(NetKeyword));
  }
  if (FindKeyword(NodeKeyword)) {
    WriteLines({"", ";(D) Your Node Number (usually 2 digit)"});
    WriteTargetLine(ExtractValue(NodeKeyword));
  }
  if (FindKeyword(NodelistKeyword)) {
    WriteLines({
        "",
        ";(E) Drive:\\Path of NODELIST.IDX & NODELIST.DAT (version 6) that lists",
        ";     all the sysops names and their  Net/Node numbers.",
        ";     (used in the Netmail Net/Node number verification in Entering Netmail)",
    });
    WriteTargetLine(ExtractValue(NodelistKeyword));
  }

  // (F)
  RewindSource();
  if (FindKeyword(DiskBasedQueueKeyword)) {
    WriteLines({
        "",
        ";(F) Drive:\\Path of Binkley's Outbound Area",
        ";   (will create the .FLO (File Attach) files in this sub-directory)",
        ";         NONE    will not create files and will mark attributes only in #.Msg",
    });
    WriteTargetLine(ExtractValue(DiskBasedQueueKeyword));
  }

  // (G)
  WriteLines({
      "",
      ";(G) Filename of Default Extract File (must have .TXT)",
      "ECHOMAIL.TXT",
      "",
  });

  OpenAreaWindow();

  // (H) to (M), each followed by an empty line.
  WriteLines({
      ";(H) Security Access to join <SYSOP> conferences and read all mail (4 digits)",
      "1000",
      "",
      ";(I) Maximum amount of K bytes an Extract file can use  (4 digits)",
      "750",
      "",
      ";(J) Security Access needed to ENTER a message (4 digits)",
  });
  WriteTargetLine(DefaultSecurity);
  WriteLines({
      "",
      ";(K) # months of inactivity before a user record is erased in redovo.dat",
      "4",
      "",
      ";(L) Program for Packing Messages into .MO? files",
      ";    Options are : ARC, LHARC, PKARC, PKPAK, PKZIP, or NONE",
      ";    NONE  will create only .PKT files, and not .MO? files",
      "PKPAK",
      "",
      ";(M) Programs that a remote caller can use for packing the extract file",
      ";    Options are : ARC,LHARC,PKARC,PKPAK,PKZIP, or NONE",
      ";    multiple options must be separated with a , or a space",
      "ARC,LHARC,PKPAK,PKZIP",
      "",
  });

  WriteConferenceList();
}
