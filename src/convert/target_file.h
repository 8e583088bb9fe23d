// REDOVO.CNF as the conversion writes it: strictly forwards, a checked
// statement a line. Owns TargetFile and the counts of what went into it.
#pragma once

#include <string>

#include "text/short_string.h"
#include "text/source_location_compat.h"
#include "text/text_file.h"

// REDOVO.CNF; open for writing from the conversion to the closing sequence.
extern TextFile TargetFile;

// Lines and conference entries of echo areas written to TargetFile so far
// in this run.
extern int TargetLinesWritten;
extern int EchoAreasWritten;

// Writes line and CR LF to TargetFile, then checks at the caller's place.
void WriteTargetLine(const ShortString& line = ShortString{},
                     std::source_location where = std::source_location::current());

// The line that tells a complete run's result, without a line end:
// "REDOVO.CNF written: 78 lines, 12 echo areas".
std::string WrittenSummary();
