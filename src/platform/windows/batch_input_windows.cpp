// The batch run's signals on Windows: a console control handler for Ctrl-C,
// Ctrl-Break and the close of the console window (or the session's end), an
// unhandled-exception filter that removes the unfinished files before a
// crash ends the process, a wait for the input that the handler cuts short
// through an event, and a UTF-8 transcript. Owns the handlers' flags, the
// event and the filter it replaced.
#include <io.h>
#include <windows.h>

#include "platform/batch_input.h"
#include "platform/cp437.h"
#include "text/disk_file.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(87);

volatile std::sig_atomic_t BatchInterruptSeen = 0;
volatile std::sig_atomic_t BatchStopSignalSeen = 0;

namespace {

// The close of the console window, a log-off or a shut-down stops the
// program as a hangup does on Linux, with the same status (128 + 1).
constexpr std::sig_atomic_t kHangup = 1;
// How often a wait for a pipe looks whether bytes came: an anonymous pipe
// cannot be waited for together with the event.
constexpr DWORD kPipeLookMs = 20;

HANDLE WakeEvent = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER ReplacedFilter = nullptr;

// Runs on a thread of its own, while the program's thread goes on.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      BatchInterruptSeen = 1;
      if (WakeEvent != nullptr) SetEvent(WakeEvent);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (BatchStopSignalSeen == 0) BatchStopSignalSeen = kHangup;
      if (WakeEvent != nullptr) SetEvent(WakeEvent);
      // The system ends the process once this returns (or a few seconds
      // later): the unfinished files go now, and the program's thread has
      // until then to stop in its own way, which ends the process first.
      RemoveUnfinishedFilesInSignal();
      Sleep(INFINITE);
      return TRUE;
    default: return FALSE;
  }
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
  RemoveUnfinishedFilesInSignal();
  return ReplacedFilter != nullptr ? ReplacedFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

bool WakeRequested(DWORD milliseconds) {
  return WakeEvent != nullptr && WaitForSingleObject(WakeEvent, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace

void TakeOverBatchSignals() {
  BatchInterruptSeen = 0;
  BatchStopSignalSeen = 0;
  // Without the event a break is still seen, at the next look.
  WakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
  ReplacedFilter = SetUnhandledExceptionFilter(OnCrash);
}

void GiveBackBatchSignals() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  SetUnhandledExceptionFilter(ReplacedFilter);
  ReplacedFilter = nullptr;
  if (WakeEvent != nullptr) CloseHandle(WakeEvent);
  WakeEvent = nullptr;
}

void DrainBatchWakeUps() {
  if (WakeEvent != nullptr) ResetEvent(WakeEvent);
}

BatchInputState WaitForBatchInput(int input, bool wait) {
  if (BatchInterruptSeen != 0 || BatchStopSignalSeen != 0) return BatchInputState::NotReady;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(input));
  if (handle == INVALID_HANDLE_VALUE) return BatchInputState::Failed;
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      for (;;) {
        DWORD waiting = 0;
        // A pipe whose writer has gone fails the look: the read says its end.
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) {
          return BatchInputState::Ready;
        }
        if (!wait || WakeRequested(kPipeLookMs)) return BatchInputState::NotReady;
      }
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      if (!GetConsoleMode(handle, &mode)) return BatchInputState::Ready;  // NUL, a port
      // Answers typed at the console: it is signalled when input waits.
      const HANDLE both[] = {handle, WakeEvent};
      const DWORD count = WakeEvent != nullptr ? 2 : 1;
      const DWORD result = WaitForMultipleObjects(count, both, FALSE, wait ? INFINITE : 0);
      if (result == WAIT_OBJECT_0) return BatchInputState::Ready;
      if (result == WAIT_FAILED) return BatchInputState::Failed;
      return BatchInputState::NotReady;
    }
    default:  // a file: its bytes or its end are there at once
      return BatchInputState::Ready;
  }
}

TerminalCharset BatchCharset() {
  // UTF-8 whatever the console's code page: the transcript's bytes are the
  // same as a Linux run's in a UTF-8 locale.
  TerminalCharset utf8;
  for (int byte = 0; byte < 256; ++byte) {
    utf8.glyphs[byte].bytes = Cp437Utf8(static_cast<std::uint8_t>(byte));
  }
  return utf8;
}
