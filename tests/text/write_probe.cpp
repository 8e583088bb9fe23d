// kalvor_write_probe TARGET LINES [named]: writes LINES lines of 64 bytes to
// TARGET through the text layer and ends as the program does, with the
// run-time error report on standard output and its code as exit status.
// "named" makes the new file start with a name, as on a file system
// without unnamed temporary files.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "text/program_stop.h"
#include "text/text_file.h"

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  StartTextLayer();
  if (argc > 3 && std::strcmp(argv[3], "named") == 0) UnnamedTemporaries = false;
  const long lines = std::atol(argv[2]);
  TextFile target;
  const StopRecord record = RunUntilStop([&] {
    AssignFile(target, ToShortString(argv[1]));
    OpenForWriting(target);
    CheckIo();
    const ShortString line =
        ToShortString("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (long i = 0; i < lines; ++i) {
      WriteLine(target, line);
      CheckIo();
    }
    CloseFile(target);
    CheckIo();
  });
  if (record.runtime_error) {
    WriteAll(STDOUT_FILENO, FormatRuntimeErrorReport(record.error_code, record.place));
  }
  return record.exit_code;
}
