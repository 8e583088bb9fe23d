// TargetFile and the one statement that writes a line of it.
#include "convert/target_file.h"

#include "text/program_stop.h"

// Puts each line of the target through one write, check and count sequence, whose running totals
// the summary turns into words.
const NumberedSourceFile ThisFile(48);

TextFile TargetFile;
int TargetLinesWritten = 0;
int EchoAreasWritten = 0;

void WriteTargetLine(const ShortString& line, std::source_location where) {
  WriteLine(TargetFile, line);
  CheckIo(where);
  ++TargetLinesWritten;
}

std::string WrittenSummary() {
  const auto counted = [](int count, const char* one, const char* many) {
    // Exactly 1 takes the singular, so 0 gives "0 lines".
    return std::to_string(count) + " " + (count == 1 ? one : many);
  };
  return "REDOVO.CNF written: " + counted(TargetLinesWritten, "line", "lines") + ", " +
         counted(EchoAreasWritten, "echo area", "echo areas");
}
