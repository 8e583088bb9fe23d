// The stops: StopProgram and StopOnError record how the program ends and
// unwind to RunUntilStop, which runs the exit hooks and then the final step
// the text layer sets (closing the console streams, discarding unfinished
// files). Owns the hook list, the stop record and the list of source-file
// numbers that places are made of.
#include "text/program_stop.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

const NumberedSourceFile ThisFile(5);

namespace {

std::vector<ExitHook> ExitHooks;
StopRecord LastStop;
// Set by the first stop of a run: later stops unwind but are not recorded.
bool Recorded = false;
void (*StopPoll)() = nullptr;
void (*FinalStopStep)() = nullptr;
std::string (*ErrorExplainer)(std::uint16_t code) = nullptr;
std::vector<std::string> StopWarnings;

// The source files linked into the program, as they numbered themselves
// while the program started. Filled before main runs, in no fixed order, so
// it must be usable before any constructor of this file has run: constinit.
struct SourceFileEntry {
  const char* base_name;
  std::uint16_t number;
};
constinit std::array<SourceFileEntry, 64> SourceFiles{};
constinit std::size_t SourceFileCount = 0;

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

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path;
}

}  // namespace

NumberedSourceFile::NumberedSourceFile(std::uint16_t number, std::source_location where) {
  // A file past the room is left unnumbered, which the test of every
  // source file's number shows.
  if (SourceFileCount == SourceFiles.size()) return;
  SourceFiles[SourceFileCount++] = {where.file_name(), number};
}

std::uint16_t SourceFileNumber(std::string_view base_name) {
  for (std::size_t i = 0; i < SourceFileCount; ++i) {
    if (BaseName(SourceFiles[i].base_name) == base_name) return SourceFiles[i].number;
  }
  return UnknownSourceFile;
}

Place PlaceOf(const std::source_location& where) {
  Place place;
  place.file_number = SourceFileNumber(BaseName(where.file_name()));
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

void SetErrorExplainer(std::string (*explainer)(std::uint16_t code)) { ErrorExplainer = explainer; }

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
  if (ErrorExplainer != nullptr && !Recorded) {
    try {
      record.explanation = ErrorExplainer(code);
    } catch (const std::bad_alloc&) {
      // Memory has run out: the report alone must do.
    }
  }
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

bool WriteAll(int descriptor, std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(descriptor, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;  // taken nothing, and said no reason
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void WriteStopWarnings() {
  for (const std::string& line : StopWarnings) WriteAll(STDERR_FILENO, line + "\n");
  StopWarnings.clear();
}

void WriteRuntimeErrorExplanation(const StopRecord& record) {
  if (!record.runtime_error || record.explanation.empty()) return;
  WriteAll(STDERR_FILENO, record.explanation + "\n");
}
