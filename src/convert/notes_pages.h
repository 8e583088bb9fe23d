// The four pages of notes shown after the conversion: what the operator
// still has to do and which fixed values REDOVO.CNF received.
#pragma once

// Shows the four pages over the title window, each turned by any key, and
// returns with the notes window closed and the keyboard empty.
void ShowNotes();
