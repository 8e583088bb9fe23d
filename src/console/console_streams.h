// The console streams: ConsoleInput and ConsoleOutput bound to the console,
// reading through the line editor and writing onto the screen. Owns the
// three driver tables; the streams themselves are the text layer's.
#pragma once

#include "text/text_file.h"

// Gives stream the console driver; also sets LineLimit to 126.
void BindConsole(TextFile& stream);
// The transfer and flush step of ConsoleOutput: shows the stream's pending
// characters, then acts on a pending break.
void ConsoleWrite(TextFile& stream);
