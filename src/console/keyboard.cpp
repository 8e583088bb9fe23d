// The keyboard: waiting keys, single key bytes, the line editor that fills
// ConsoleInput's buffer, and the break. Owns PendingScanCode, BreakPending
// and LineLimit; the keystrokes themselves come from the platform.
#include "console/keyboard.h"

#include "console/screen.h"
#include "platform/platform.h"
#include "text/control_bytes.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(11);

std::uint8_t PendingScanCode = 0;
volatile bool BreakPending = false;
std::uint16_t LineLimit = 126;
bool BreakEnabled = true;
bool EofKeyEnabled = false;

namespace {

// The buffer holds 128 bytes: a line of 126 and its CR LF.
constexpr std::uint16_t kLongestLine = 126;

[[noreturn]] void StopForSignal(int signal) {
  StopProgram(static_cast<std::uint8_t>(128 + signal));
}

// Blocks until a key byte can be had. A stop signal ends the program here;
// a break is left for the caller, since its keystroke ends the wait. The
// wait comes first: it returns at once when a keystroke is already read, so
// a key typed at the prompt costs one wait and one read.
void BlockUntilKeyWaiting() {
  for (;;) {
    if (PendingScanCode != 0) return;
    ActivePlatform->WaitForInput();
    if (KeyWaiting()) return;
    if (const int signal = ActivePlatform->PendingStopSignal(); signal != 0) {
      StopForSignal(signal);
    }
  }
}

// The line being typed: its bytes live in the stream's buffer.
struct LineEdit {
  TextFile& stream;
  std::uint16_t typed = 0;
  std::uint16_t template_end = 0;

  void EraseOne() {
    if (typed == 0) return;
    ConsoleWriteChar(kBackspace);
    ConsoleWriteChar(' ');
    ConsoleWriteChar(kBackspace);
    --typed;
  }

  void EraseAll() {
    while (typed > 0) EraseOne();
  }

  // Returns false when there is nothing more to recall. The bound on the
  // line's length keeps a stray template from running into the CR LF room.
  bool RecallOne() {
    if (typed == template_end || typed >= kLongestLine) return false;
    const std::uint8_t character = stream.buffer[typed];
    if (character < ' ') return false;
    ConsoleWriteChar(character);
    ++typed;
    return true;
  }

  void RecallAll() {
    while (RecallOne()) {
    }
  }

  void Store(std::uint8_t character) {
    if (typed >= LineLimit) return;  // a full line takes no more, silently
    stream.buffer[typed] = character;
    ConsoleWriteChar(character);
    ++typed;
    if (typed > template_end) template_end = typed;
  }
};

}  // namespace

bool KeyWaiting() { return PendingScanCode != 0 || ActivePlatform->KeystrokeWaiting(); }

bool AnswersEnded() { return ActivePlatform->AnswersEnded(); }

void FlushKeyboard() {
  while (ActivePlatform->KeystrokeWaiting()) ActivePlatform->TakeKeystroke();
}

std::uint8_t GetKey() {
  std::uint8_t result = 0;
  if (PendingScanCode != 0) {
    result = PendingScanCode;
    PendingScanCode = 0;
  } else {
    BlockUntilKeyWaiting();
    const Keystroke keystroke = ActivePlatform->TakeKeystroke();
    if (keystroke.character != 0) {
      result = keystroke.character;
    } else if (keystroke.scan != 0) {
      PendingScanCode = keystroke.scan;  // an extended key: 0 now, its scan code next
    } else {
      result = 3;  // the break keystroke reads as Ctrl-C
    }
  }
  HandlePendingBreak();
  return result;
}

void WaitForKey() {
  BlockUntilKeyWaiting();
  // The break is the key that ended the wait: act on it now rather than at
  // the next console write, which may be a pause away.
  HandlePendingBreak();
}

void ConsoleReadLine(TextFile& stream) {
  LineEdit line{stream};
  line.template_end = stream.position <= stream.buffer.size()
                          ? stream.position
                          : static_cast<std::uint16_t>(stream.buffer.size());
  if (LineLimit == 0 || LineLimit > kLongestLine) LineLimit = kLongestLine;
  ActivePlatform->LineWanted();

  bool line_ended = false;
  while (!line_ended) {
    PendingScanCode = 0;  // the scan code of an extended key is dropped
    const std::uint8_t key = GetKey();
    switch (key) {
      case kBackspace:
      case kCtrlS: line.EraseOne(); break;
      case kEscape:
      case kDel:
      case kCtrlA: line.EraseAll(); break;
      case kCtrlD: line.RecallOne(); break;
      case kCtrlF: line.RecallAll(); break;
      case kCtrlZ:
        if (!EofKeyEnabled) break;
        stream.buffer[line.typed] = kCtrlZ;
        ++line.typed;
        line_ended = true;
        break;
      case kCarriageReturn:
        ConsoleWriteChar(kCarriageReturn);
        ConsoleWriteChar(kLineFeed);
        stream.buffer[line.typed] = kCarriageReturn;
        stream.buffer[line.typed + 1] = kLineFeed;
        line.typed += 2;
        line_ended = true;
        break;
      default:
        if (key >= ' ') line.Store(key);  // other control bytes are ignored
        break;
    }
  }

  LineLimit = kLongestLine;
  stream.position = 0;
  stream.fill = line.typed;
}

void OnBreakKey() { BreakPending = BreakEnabled; }

void ActOnPendingStop() {
  ActivePlatform->CheckSignals();
  HandlePendingBreak();
}

void HandlePendingBreak() {
  // Once the run's end is decided (the new file may already be in place), a
  // late break or signal must not claim otherwise.
  if (StopRecorded()) return;
  if (BreakPending) {
    BreakPending = false;
    PendingScanCode = 0;
    FlushKeyboard();
    ConsoleWriteChar('^');
    ConsoleWriteChar('C');
    ConsoleWriteChar(kCarriageReturn);
    ConsoleWriteChar(kLineFeed);
    StopProgram(255);
  }
  if (const int signal = ActivePlatform->PendingStopSignal(); signal != 0) {
    StopForSignal(signal);
  }
}

void PauseMs(std::uint16_t milliseconds) {
  if (milliseconds == 0) return;
  ActivePlatform->Sleep(milliseconds);
  // The break and a stop signal (the terminal closed, a kill) end the pause
  // and must not wait for the operator's next key.
  HandlePendingBreak();
}

void CalibratePause() {
  // PauseMs sleeps through the platform, so there are no busy passes to
  // measure.
}
