// A small program on the real terminal platform for the restoration tests:
// it opens a framed window, hides the cursor, reads one line and echoes it,
// and ends with the status of its stop, so every way out can be tried on it.
#include <memory>

#include "console/console_start.h"
#include "console/framed_window.h"
#include "console/screen.h"
#include "platform/terminal_platform.h"
#include "text/program_stop.h"
#include "text/short_string.h"
#include "text/text_file.h"

int main() {
  std::unique_ptr<Platform> platform = OpenTerminalPlatform();
  if (!platform) return 1;
  const StopRecord record = RunUntilStop([&] {
    StartTextLayer();
    StartWindowStack();
    StartConsole(*platform);
    ClearWindow();
    OpenFramedWindow(10, 5, 70, 9, 15, 1, 2);
    // Hidden while running, so the tests see that the stop shows it again.
    HideCursor();
    WriteLine(ConsoleOutput, ToShortString("Probe ready, type a line:"));
    CheckIo();
    const ShortString line = ReadLine(ConsoleInput);
    CheckIo();
    WriteText(ConsoleOutput,
              Append(ToShortString("Probe got <"), Append(line, ToShortString(">"))));
    CheckIo();
  });
  platform->Finish(record.runtime_error ? FormatRuntimeErrorReport(record.error_code, record.place)
                                        : std::string());
  return record.exit_code;
}
