// Item (N) of REDOVO.CNF: the conference list, one entry per "ECHO AREA"
// line of DBRIDGE.CFG with the level the operator gives it, then the
// NetMail entry.
#pragma once

#include "text/short_string.h"

// The entry line: id padded to 4, 4 blanks, path padded to 25, 5 blanks, name
// padded to 15, 6 blanks, access; a longer field shifts the later ones right.
ShortString FormatConferenceEntry(const ShortString& id, const ShortString& path,
                                  const ShortString& name, const ShortString& access);

// Opens the area window, writes the list's header, asks a level for every
// echo area in the window, closes it, hides the cursor and writes the
// NetMail entry.
void WriteConferenceList();
