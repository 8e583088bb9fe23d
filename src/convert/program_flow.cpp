// The program body from the file checks to the closing sequence, and the
// entry that starts the layers, runs the body until it stops and hands back
// the exit status. The title window opened here stays on the screen to the
// end.
#include "convert/program_flow.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/console_start.h"
#include "console/framed_window.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "convert/conversion.h"
#include "convert/dbridge_scanner.h"
#include "convert/notes_pages.h"
#include "convert/operator_prompts.h"
#include "convert/target_file.h"
#include "text/disk_file.h"
#include "text/io_error.h"
#include "text/program_stop.h"
#include "text/text_file.h"

const NumberedSourceFile ThisFile(39);

namespace {

// A complete run whose transcript could not be written: EX_IOERR, beside
// the usage error's 64 and apart from every run-time error's number.
constexpr int kTranscriptLostStatus = 74;

// A second run in the same directory would write the same REDOVO.CNF, and
// the later one would silently win.
void LockDirectory() {
  const DirectoryLock lock = LockWorkingDirectory();
  CheckIo();
  if (lock.taken) return;
  if (lock.holder > 0) {
    ShowLine(ToShortString("Critical Error - another KALVOR (process " +
                           std::to_string(lock.holder) + ") is working in this directory!"));
  } else {
    ShowLine(ToShortString("Critical Error - another KALVOR is working in this directory!"));
  }
  StopProgram(1);
}

// The checks come before any file is opened or any window drawn, so an
// early stop leaves REDOVO.CNF and the screen's frame untouched.
void CheckFiles() {
  const bool source_present = FileExists(ToShortString("Dbridge.cfg"));
  CheckIo();
  if (!source_present) {
    ShowLine(ToShortString("Critical Error - DBRIDGE.CFG not in current directory!"));
    StopProgram(10);
  }
  const bool target_present = FileExists(ToShortString("REDOVO.cnf"));
  CheckIo();
  if (target_present) {
    // Writing it would overwrite the configuration being read.
    const bool same_file = SameFile(ToShortString("Dbridge.cfg"), ToShortString("REDOVO.cnf"));
    CheckIo();
    if (same_file) {
      ShowLine(ToShortString("Critical Error - REDOVO.CNF is DBRIDGE.CFG under another name!"));
      BeginIoWork("write", "REDOVO.CNF");
      SetIoErrorWithReason(5, "it is DBRIDGE.CFG under another name");
      CheckIo();
    }
    ShowText(ToShortString("REDOVO.CNF already exists... shall I overwrite it <y/N> ? "));
    const ShortString answer = UpperCaseText(ReadAnswer());
    if (!(answer == ToShortString("Y"))) StopProgram(10);
  }
}

void ShowTitle() {
  OpenFramedWindow(20, 10, 60, 18, 15, IsColourDisplay() ? 1 : 0, 2);
  HideCursor();
  SetForeground(12);
  ShowLine(CentreText(ToShortString("KALVOR v. 1.0"), 38));
  SetForeground(14);
  ShowLine();
  ShowLine(CentreText(ToShortString("Converts DBRIDGE.CFG into REDOVO.CNF"), 38));
  ShowLine();
  // True because REDOVO.CNF is replaced only when the run completes.
  ShowLine(CentreText(ToShortString("Ctrl-C quits, no file is changed"), 38));
  SetForeground(15);
}

}  // namespace

void RunProgramBody() {
  ClearWindow();
  LockDirectory();
  CheckFiles();

  SetBackground(0);
  ClearWindow();
  FlushKeyboard();
  ShowTitle();
  // The title stands alone until the first question, and reading a large
  // DBRIDGE.CFG up to it may take a while.
  ShowPictureNow();

  ConvertConfiguration();
  ShowNotes();

  PauseMs(2000);
  ShowCursor();
  SetForeground(15);
  SetBackground(0);
  MoveCursorAbsolute(1, 24);

  // A break pressed at the last notes page or during the pause would be
  // acted on only at the stop, after the new REDOVO.CNF is in place; act on
  // it now, so that Ctrl-C always leaves the old file as it was.
  HandlePendingBreak();

  // Closing TargetFile is what puts the new REDOVO.CNF in place.
  CloseFile(SourceFile);
  CheckIo();
  CloseFile(TargetFile);
  CheckIo();
  StopProgram(0);
}

int RunKalvor(Platform& platform) {
  const StopRecord record = RunUntilStop([&] {
    StartTextLayer();
    StartWindowStack();
    StartConsole(platform);
    RunProgramBody();
  });
  // The report is shown once the terminal is put back, where the cursor
  // stands; the cursor then goes below the picture, where the plain lines
  // after it land.
  platform.Finish(record.runtime_error ? FormatRuntimeErrorReport(record.error_code, record.place)
                                       : std::string());
  WriteRuntimeErrorExplanation(record);
  // Only a complete run ends with status 0: say what it wrote.
  const bool complete = !record.runtime_error && record.exit_code == 0;
  const bool output_whole = platform.WriteLastLine(complete ? WrittenSummary() + "\n" : "");
  const int output_errno = errno;
  WriteStopWarnings();
  if (output_whole) return record.exit_code;
  // A transcript lost (a full disk, a closed standard output) leaves
  // REDOVO.CNF as the run made it, but a script must not take the run for
  // one that went well.
  std::string line = "kalvor: ";
  if (complete) line += WrittenSummary() + "; ";
  line += "the transcript could not be written to standard output";
  if (output_errno != 0) line += std::string(": ") + std::strerror(output_errno);
  WriteAll(STDERR_FILENO, line + "\n");
  return complete ? kTranscriptLostStatus : record.exit_code;
}
