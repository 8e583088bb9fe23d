// The conversion of DBRIDGE.CFG into REDOVO.CNF in one forward pass: items
// (A) to (M) of the target, then the conference list. Owns TargetFile.
#pragma once

#include <source_location>

#include "text/short_string.h"
#include "text/text_file.h"

// REDOVO.CNF; open for writing from the conversion to the closing sequence.
extern TextFile TargetFile;

// Writes line and CR LF to TargetFile, then checks at the caller's place.
void WriteTargetLine(const ShortString& line = ShortString{},
                     std::source_location where = std::source_location::current());

// Opens both configuration files, writes REDOVO.CNF and asks the operator on
// the way; leaves both files open and the cursor hidden.
void ConvertConfiguration();
