// Item (N) of REDOVO.CNF: the conference list, one entry per "ECHO AREA"
// line of DBRIDGE.CFG with the level the operator gives it, then the
// NetMail entry.
#pragma once

#include "text/short_string.h"

// The entry line: id padded to 4, 4 blanks, path padded to 25, 5 blanks, name
// padded to 15, 6 blanks, access; a longer field shifts the later ones right.
ShortString FormatConferenceEntry(const ShortString& id, const ShortString& path,
                                  const ShortString& name, const ShortString& access);

// The name and the default level as an area prompt shows them in a window
// row of width cells: whole where the prompt, 4 typed characters and the
// cursor after them fit. Else the name keeps its start and its end around a
// "~" (the start never shorter); the level gives way, keeping its start and a
// "~", only where it alone would leave the name fewer than 2 cells.
struct AreaPromptFit {
  ShortString name;
  ShortString level;
};
AreaPromptFit FitAreaPrompt(const ShortString& name, const ShortString& level, int width);

// With the area window open: writes the list's header, asks a level for
// every echo area in the window, closes it, hides the cursor and writes the
// NetMail entry.
void WriteConferenceList();
