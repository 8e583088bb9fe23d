// TargetFile and the one statement that writes a line of it.
#include "convert/target_file.h"

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(48);

TextFile TargetFile;

void WriteTargetLine(const ShortString& line, std::source_location where) {
  WriteLine(TargetFile, line);
  CheckIo(where);
}
