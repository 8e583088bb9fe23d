// The command line: what the arguments ask for, the usage and version texts,
// and the answer to the arguments that do not start a run. Owns no state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the arguments ask for.
enum class CommandLineRequest { Run, Batch, Help, Version, Refused };

// What is wrong with a refused command line.
enum class UsageFault {
  None,
  UnknownOption,  // an argument that starts with '-' and is no option
  SecondOption,   // a known option after another one
  UnexpectedWord  // an argument that is no option at all (a file name)
};

struct CommandLine {
  CommandLineRequest request = CommandLineRequest::Run;
  UsageFault fault = UsageFault::None;
  std::string refused_argument;  // the first argument not understood
  std::string first_option;      // with SecondOption: the option before it
};

// Reads the arguments after the program's name.
CommandLine ReadCommandLine(const std::vector<std::string_view>& arguments);

// The text of --help, ending with a line end.
std::string UsageText();

// The text of --version, ending with a line end.
std::string VersionText();

// The one line on standard error for a refused command line, ending with a
// line end.
std::string UsageErrorText(const CommandLine& command_line);

// The status for a usage error (EX_USAGE of sysexits).
inline constexpr int kUsageErrorStatus = 64;

// Answers a request that does not start a run: the usage or the version on
// standard output (status 0, or 1 with a line on standard error where it
// cannot be written), or the usage error line on standard error (status
// 64). Returns the exit status.
int AnswerWithoutRun(const CommandLine& command_line);
