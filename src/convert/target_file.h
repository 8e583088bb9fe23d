// REDOVO.CNF as the conversion writes it: strictly forwards, a checked
// statement a line. Owns TargetFile.
#pragma once

#include <source_location>

#include "text/short_string.h"
#include "text/text_file.h"

// REDOVO.CNF; open for writing from the conversion to the closing sequence.
extern TextFile TargetFile;

// Writes line and CR LF to TargetFile, then checks at the caller's place.
void WriteTargetLine(const ShortString& line = ShortString{},
                     std::source_location where = std::source_location::current());
