// The two ways the program ends (StopProgram, StopOnError), the exit hooks,
// and the program entry that every stop unwinds to. Owns the hook list and
// the record of how the program stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "text/source_location_compat.h"

// Where a failing check stands: a number for its source file, and its line.
struct Place {
  std::uint16_t file_number = 0;  // the first group of the report's place
  std::uint16_t line = 0;         // the second
};

// The place of a check site, the same in every build.
Place PlaceOf(const std::source_location& where);

// Gives the source file that defines it its number in the places of its
// check sites: each source file of the program defines one at namespace
// scope, `const NumberedSourceFile ThisFile(31);`. A report names its place
// as (file, line), so a number, once given, is never changed or reused: the
// highest number given so far is 93, and a new file takes the next one.
struct NumberedSourceFile {
  explicit NumberedSourceFile(std::uint16_t number,
                              std::source_location where = std::source_location::current());
};

// The number of the linked source file with that base name (such as
// "text_file.cpp"); 0xFFFF for a file that gave itself none.
std::uint16_t SourceFileNumber(std::string_view base_name);

// How the program ended, as the entry hands it back.
struct StopRecord {
  std::uint8_t exit_code = 0;
  bool runtime_error = false;  // a StopOnError: the report is due
  std::uint16_t error_code = 0;
  Place place;
  // A run-time error's plain explanation for standard error, from the
  // explainer set when the stop was recorded; empty without one.
  std::string explanation;
};

// The one exception that stops unwind with; only RunUntilStop catches it.
struct ProgramStopped {};

using ExitHook = void (*)();

// The stop layer's start: no exit hooks, no stop recorded. StartTextLayer
// calls it.
void StartStopLayer();

// Registers a hook; hooks run newest first, each once, at any stop.
void AddExitHook(ExitHook hook);

// The routine every stop runs after the exit hooks, however many stops the
// hooks have used up: the text layer's closing of the console streams and
// discarding of unfinished target files. Its own stop changes nothing.
void SetFinalStopStep(void (*step)());

// The routine that acts on a stop that is due (a break, a stop signal) by
// stopping; the console sets it at its start. The file layer calls
// PollForStop between transfers, so that reading or writing without end can
// still be stopped. Nothing is polled once a stop is recorded.
void SetStopPoll(void (*poll)());
void PollForStop();

// True from the moment a stop is recorded until the next RunUntilStop: the
// run's end is decided, and a later break or signal does not change it.
bool StopRecorded();

// The routine that explains a run-time error code in one plain line (the
// text layer sets it at its start: it knows the file work under way).
void SetErrorExplainer(std::string (*explainer)(std::uint16_t code));

// Keeps a line (without its line end) for standard error, written once the
// terminal is put back, after the report.
void AddStopWarning(const std::string& line);

// Ends the program with exit_code and no report. Does not return.
[[noreturn]] void StopProgram(std::uint8_t exit_code);

// Ends the program with the run-time error report for code at the place of
// the caller. Does not return.
[[noreturn]] void StopOnError(std::uint16_t code,
                              std::source_location where = std::source_location::current());

// "Runtime error NNN at XXXX:XXXX." followed by CR LF.
std::string FormatRuntimeErrorReport(std::uint16_t code, Place place);

// Runs body until it stops (or returns, which counts as StopProgram(0)), then
// runs the exit hooks and the final stop step. The first stop is the one
// recorded: a stop raised by a hook or a close afterwards changes nothing.
// Memory that runs out (std::bad_alloc) stops with 203 like a failed
// allocation. The caller puts back the terminal, shows the report and then
// writes its explanation with WriteRuntimeErrorExplanation.
StopRecord RunUntilStop(const std::function<void()>& body);

// Writes the explanation of a runtime-error stop, if any, on a line of
// standard error (fd 2).
void WriteRuntimeErrorExplanation(const StopRecord& record);

// Writes text whole to descriptor (after the terminal is given back: the
// report, warnings, plain messages), retrying after a signal; gives up
// where nothing more can be written. False when it gave up, with errno
// saying why (0 where the system said nothing).
bool WriteAll(int descriptor, std::string_view text);

// Writes the warnings kept by AddStopWarning to standard error (fd 2), each
// on its own line, and forgets them.
void WriteStopWarnings();
