// The operator's dialogues during the conversion: the NetMail origin line,
// the default echomail security level and the opening of the window for the
// per-area questions; also the checked console writes and reads that every
// dialogue of the program uses. Owns OriginLine and DefaultSecurity.
#pragma once

#include "text/short_string.h"
#include "text/source_location_compat.h"

// The value line of item (B): the offered origin line, or the one typed.
extern ShortString OriginLine;

// The default echomail level as typed; never empty once asked.
extern ShortString DefaultSecurity;

// Writes text to ConsoleOutput without a line end, then checks at the caller's place.
void ShowText(const ShortString& text,
              std::source_location where = std::source_location::current());

// Shows text taken from DBRIDGE.CFG at the cursor, every byte as its glyph,
// then acts on a pending break.
void ShowFileText(const ShortString& text);

// Writes text and a line end to ConsoleOutput, then checks at the caller's place.
void ShowLine(const ShortString& text = ShortString{},
              std::source_location where = std::source_location::current());

// Reads one typed line from ConsoleInput, then checks at the caller's place.
ShortString ReadAnswer(std::source_location where = std::source_location::current());

// True for an answer that takes the default: empty, or beginning below a blank.
bool TakesDefault(const ShortString& answer);

// Asks whether shown is the right origin line and gives the one to use.
ShortString ConfirmOriginLine(const ShortString& shown);

// Asks for the default echomail security level until one is typed.
void AskDefaultSecurity();

// Opens the empty one-row window in which the per-area levels are asked,
// with the cursor shown.
void OpenAreaWindow();
// Closes that window and hides the cursor.
void CloseAreaWindow();
