// TargetFile and the one statement that writes a line of it.
#include "convert/target_file.h"

TextFile TargetFile;

void WriteTargetLine(const ShortString& line, std::source_location where) {
  WriteLine(TargetFile, line);
  CheckIo(where);
}
