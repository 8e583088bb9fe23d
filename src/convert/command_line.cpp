// The command line: --help and --version answer without a terminal, and any
// other argument is a usage error, so that a mistyped option never starts a
// run that would ask questions and rewrite REDOVO.CNF.
#include "convert/command_line.h"

#include <unistd.h>

#include "text/program_stop.h"

// Turns the arguments into a CommandLine value and, for requests that start no run, prints the
// answer and gives the exit status. ReadCommandLine only classifies and writes nothing;
// AnswerWithoutRun takes its result and does the output. They share no state beyond the constant
// option table.
const NumberedSourceFile ThisFile(60);

namespace {

// The options, each taken alone.
struct Option {
  std::string_view name;
  CommandLineRequest request;
};
constexpr Option kOptions[] = {
    {"--batch", CommandLineRequest::Batch}, {"--help", CommandLineRequest::Help},
    {"-h", CommandLineRequest::Help},       {"--version", CommandLineRequest::Version},
    {"-V", CommandLineRequest::Version},
};

}  // namespace

// No arguments leave the default request, Run. Otherwise only the first argument is looked up, and
// it counts only when it stands alone: "--help" gives Help, while "--help --batch" is refused.
CommandLine ReadCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLine line;
  if (arguments.empty()) return line;
  const std::string_view first = arguments.front();
  const Option* option = nullptr;
  for (const Option& known : kOptions) {
    if (known.name == first) option = &known;
  }
  if (option != nullptr && arguments.size() == 1) {
    line.request = option->request;
    return line;
  }
  line.request = CommandLineRequest::Refused;
  // With a known option first, the argument after it is the one too many.
  line.refused_argument = std::string(option != nullptr ? arguments[1] : first);
  return line;
}

std::string UsageText() {
  // The doubled backslashes print as single ones, so the shell's printf receives \n. Keep the
  // status table in step with kUsageErrorStatus and the StopProgram calls for a break (255) and a
  // signal (128 + N).
  return "Usage: kalvor [--batch | --help | --version]\n"
         "\n"
         "Turns the D'Bridge configuration DBRIDGE.CFG in the current directory into\n"
         "REDOVO.CNF for the Redovo echomail door, beside it. It asks for the origin\n"
         "line, a default echomail security level and a level for every echo area in\n"
         "framed windows, so it needs a terminal of at least 80 x 24. Ctrl-C quits and\n"
         "leaves REDOVO.CNF as it was.\n"
         "\n"
         "  --batch        no terminal: the answers are lines of standard input, one per\n"
         "                 question in the order they are asked, and standard output\n"
         "                 gets a plain transcript (printf 'y\\n\\n10\\n' | kalvor --batch)\n"
         "  -h, --help     show this text and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "Exit status:\n"
         "  0        REDOVO.CNF written\n"
         "  1        no usable terminal (and no --batch), not enough memory to start, or\n"
         "           another KALVOR at work in this directory\n"
         "  10       no DBRIDGE.CFG here, overwriting REDOVO.CNF declined, or (--batch)\n"
         "           the answers ended before the default level\n"
         "  2-203    a file or memory failure (\"Runtime error NNN at XXXX:XXXX.\")\n"
         "  64       a usage error\n"
         "  255      Ctrl-C\n"
         "  128+N    stopped by signal N\n"
         "\n"
         "The manual page has the details: man kalvor\n";
}

// KALVOR_VERSION must be a string literal, since the compiler joins it to its neighbours.
std::string VersionText() { return "kalvor " KALVOR_VERSION "\n"; }

// Run and Batch must not be passed in: they would fall through to the usage error with an empty
// argument name.
int AnswerWithoutRun(const CommandLine& command_line) {
  switch (command_line.request) {
    case CommandLineRequest::Help:
      WriteAll(STDOUT_FILENO, UsageText());
      return 0;
    case CommandLineRequest::Version:
      WriteAll(STDOUT_FILENO, VersionText());
      return 0;
    case CommandLineRequest::Refused:
    case CommandLineRequest::Run:
    case CommandLineRequest::Batch:
      break;
  }
  // Standard error keeps the message out of output that a caller may be capturing.
  WriteAll(STDERR_FILENO, "kalvor: unknown argument '" + command_line.refused_argument +
                              "'; it takes none (try kalvor --help)\n");
  return kUsageErrorStatus;
}
