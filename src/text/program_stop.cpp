// The stops: StopProgram and StopOnError record how the program ends and
// unwind to RunUntilStop, which runs the exit hooks and then the final step
// the text layer sets (closing the console streams, discarding unfinished
// files). Owns the hook list, the stop record and the table of source-file
// numbers that places are made of.
#include "text/program_stop.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>


namespace {

std::vector<ExitHook> ExitHooks;
StopRecord LastStop;
// Set by the first stop of a run: later stops unwind but are not recorded.
bool Recorded = false;
void (*StopPoll)() = nullptr;
void (*FinalStopStep)() = nullptr;
std::vector<std::string> StopWarnings;

// Source files by base name. A report names its place as (file, line), so a
// number, once given, is never changed or reused: new files are appended.
struct SourceFileEntry {
  const char* base_name;
  std::uint16_t number;
};

constexpr SourceFileEntry SourceFiles[] = {
    {"short_string.cpp", 1},        // text: string operations
    {"short_string.h", 2},          //
    {"text_file.cpp", 3},           // text: text files, CheckIo
    {"text_file.h", 4},             //
    {"program_stop.cpp", 5},        // text: the stops, exit hooks
    {"program_stop.h", 6},          //
    {"file_names.cpp", 7},          // text: case-blind names, FileExists
    {"file_names.h", 8},            //
    {"screen.cpp", 9},              // console: screen and console output
    {"screen.h", 10},               //
    {"keyboard.cpp", 11},           // console: keyboard, line editor, break
    {"keyboard.h", 12},             //
    {"framed_window.cpp", 13},      // console: framed windows
    {"framed_window.h", 14},        //
    {"console_start.cpp", 15},      // console: start-up and stop
    {"console_start.h", 16},        //
    {"cp437.cpp", 17},              // platform: code page 437 glyphs
    {"cp437.h", 18},                //
    {"platform.cpp", 19},           // platform: the interface
    {"platform.h", 20},             //
    {"terminal_caps.cpp", 21},      // platform: terminfo capabilities
    {"terminal_caps.h", 22},        //
    {"terminal_keys.cpp", 23},      // platform: key decoder
    {"terminal_keys.h", 24},        //
    {"terminal_platform.cpp", 25},  // platform: the real terminal
    {"terminal_platform.h", 26},    //
    {"terminal_render.cpp", 27},    // platform: renderer
    {"terminal_render.h", 28},      //
    {"dbridge_scanner.cpp", 29},    // convert: DBRIDGE.CFG keyword scanner
    {"dbridge_scanner.h", 30},      //
    {"conversion.cpp", 31},         // convert: REDOVO.CNF layout
    {"conversion.h", 32},           //
    {"conference_list.cpp", 33},    // convert: conference list
    {"conference_list.h", 34},      //
    {"operator_prompts.cpp", 35},   // convert: operator prompts
    {"operator_prompts.h", 36},     //
    {"notes_pages.cpp", 37},        // convert: notes pages
    {"notes_pages.h", 38},          //
    {"program_flow.cpp", 39},       // convert: program body and entry
    {"program_flow.h", 40},         //
    {"main.cpp", 41},               // convert: main()
    {"directory_lock.cpp", 42},     // text: the working directory's lock
    {"directory_lock.h", 43},       //
    {"io_error.cpp", 44},           // text: PendingIoError, CheckIo, errno codes
    {"io_error.h", 45},             //
    {"console_streams.cpp", 46},    // console: the console streams' drivers
    {"console_streams.h", 47},      //
    {"target_file.cpp", 48},        // convert: REDOVO.CNF's lines
    {"target_file.h", 49},          //
    {"disk_file.cpp", 50},           // text: reading and writing disk files
    {"disk_file.h", 51},             //
    {"terminal_presenter.cpp", 52},  // platform: one update's bytes and the bell
    {"terminal_presenter.h", 53},    //
};

constexpr std::uint16_t UnknownSourceFile = 0xFFFF;

void RunExitHooks() {
  // Each hook is taken off the list before it runs, so a hook that stops
  // again (or a second stop) never runs it twice.
  while (!ExitHooks.empty()) {
    const ExitHook hook = ExitHooks.back();
    ExitHooks.pop_back();
    try {
      hook();
    } catch (const ProgramStopped&) {
      // The run's end is already recorded; the remaining hooks still run.
    } catch (const std::bad_alloc&) {
      // Likewise: nothing more to record, and the other hooks must run.
    }
  }
}

void FinishStop() {
  RunExitHooks();
  if (FinalStopStep == nullptr) return;
  try {
    FinalStopStep();
  } catch (const ProgramStopped&) {
    // The run's end is decided before the streams close.
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

std::uint16_t SourceFileNumber(std::string_view base_name) {
  for (const SourceFileEntry& entry : SourceFiles) {
    if (base_name == entry.base_name) return entry.number;
  }
  return UnknownSourceFile;
}

Place PlaceOf(const std::source_location& where) {
  std::string_view path = where.file_name();
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  Place place;
  place.file_number = SourceFileNumber(path);
  place.line = static_cast<std::uint16_t>(std::min<std::uint_least32_t>(where.line(), 0xFFFF));
  return place;
}

void StartStopLayer() {
  ExitHooks.clear();
  LastStop = StopRecord{};
  Recorded = false;
  StopPoll = nullptr;
  FinalStopStep = nullptr;
  StopWarnings.clear();
}

void SetFinalStopStep(void (*step)()) { FinalStopStep = step; }

void AddExitHook(ExitHook hook) { ExitHooks.push_back(hook); }

void SetStopPoll(void (*poll)()) { StopPoll = poll; }

void PollForStop() {
  if (StopPoll != nullptr && !Recorded) StopPoll();
}

bool StopRecorded() { return Recorded; }

void AddStopWarning(const std::string& line) { StopWarnings.push_back(line); }

namespace {

void RecordStop(const StopRecord& record) {
  if (Recorded) return;
  LastStop = record;
  Recorded = true;
}

StopRecord ErrorStop(std::uint16_t code, Place place) {
  StopRecord record;
  record.exit_code = static_cast<std::uint8_t>(code);
  record.runtime_error = true;
  record.error_code = code;
  record.place = place;
  return record;
}

}  // namespace

void StopProgram(std::uint8_t exit_code) {
  StopRecord record;
  record.exit_code = exit_code;
  RecordStop(record);
  throw ProgramStopped{};
}

void StopOnError(std::uint16_t code, std::source_location where) {
  RecordStop(ErrorStop(code, PlaceOf(where)));
  throw ProgramStopped{};
}

std::string FormatRuntimeErrorReport(std::uint16_t code, Place place) {
  char report[48];
  std::snprintf(report, sizeof report, "Runtime error %03u at %04X:%04X.\r\n", unsigned{code},
                unsigned{place.file_number}, unsigned{place.line});
  return report;
}

StopRecord RunUntilStop(const std::function<void()>& body) {
  LastStop = StopRecord{};
  Recorded = false;
  try {
    body();
    RecordStop(StopRecord{});
  } catch (const ProgramStopped&) {
  } catch (const std::bad_alloc&) {
    // Wherever memory ran out, the run ends as a failed allocation does.
    RecordStop(ErrorStop(203, PlaceOf(std::source_location::current())));
  } catch (...) {
    // Not a stop: still leave no unfinished target behind, then let it go on.
    Recorded = true;
    FinishStop();
    Recorded = false;
    throw;
  }
  FinishStop();
  Recorded = false;
  return LastStop;
}

namespace {

void WriteAll(int descriptor, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(descriptor, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to tell
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

void WriteStopWarnings() {
  for (const std::string& line : StopWarnings) WriteAll(STDERR_FILENO, line + "\n");
  StopWarnings.clear();
}

void WriteRuntimeErrorReport(const StopRecord& record) {
  if (!record.runtime_error) return;
  WriteAll(STDOUT_FILENO, FormatRuntimeErrorReport(record.error_code, record.place));
}
