// The command line: --help and --version answer without a terminal, and any
// other argument is a usage error, so that a mistyped option never starts a
// run that would ask questions and rewrite REDOVO.CNF.
#include "convert/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/program_stop.h"

// Turns the argument list into a CommandLine value, and a request that starts no run into output
// and an exit status. ReadCommandLine compares whole arguments with a table of options and gives
// up at the first one it cannot accept. AnswerWithoutRun then chooses the text and the stream by
// the request; the text functions only build strings. Nothing is kept between calls: all that the
// answer needs travels in the CommandLine.
const NumberedSourceFile ThisFile(60);

namespace {

// The options, each taken alone.
struct Option {
  std::string_view name;
  CommandLineRequest request;
};
// Both spellings of an option lead to the same request. The match is exact, so "--hel", "--help=x"
// and "-hV" find no row.
constexpr Option kOptions[] = {
    {"--batch", CommandLineRequest::Batch}, {"--help", CommandLineRequest::Help},
    {"-h", CommandLineRequest::Help},       {"--version", CommandLineRequest::Version},
    {"-V", CommandLineRequest::Version},
};

}  // namespace

// No arguments leave the default request, Run. For "--batch --help" the first pass accepts
// "--batch"; the second finds a known option with one already taken, so the result is Refused with
// SecondOption, first_option "--batch" and refused_argument "--help".
CommandLine ReadCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLine line;
  // Points into kOptions, which outlives the call; non-null also means that one option has already
  // been accepted.
  const Option* taken = nullptr;
  // The first argument that is wrong is the one named, read left to right.
  for (const std::string_view argument : arguments) {
    const Option* option = nullptr;
    for (const Option& known : kOptions) {
      if (known.name == argument) option = &known;
    }
    if (option == nullptr || taken != nullptr) {
      line.request = CommandLineRequest::Refused;
      line.refused_argument = std::string(argument);
      // A known option gets here only because another was taken before it, so taken is not null
      // below. The same option given twice counts as a second one.
      if (option != nullptr) {
        line.fault = UsageFault::SecondOption;
        line.first_option = std::string(taken->name);
      } else {
        // A lone "-" is a name (standard input, to many programs), not an
        // option.
        const bool looks_like_option = argument.size() > 1 && argument.front() == '-';
        // The size test comes first, so front() is not called on an empty argument, which counts
        // as an unexpected word.
        line.fault = looks_like_option ? UsageFault::UnknownOption : UsageFault::UnexpectedWord;
      }
      return line;
    }
    taken = option;
  }
  // The request is set only once the whole line has been accepted.
  if (taken != nullptr) line.request = taken->request;
  return line;
}

std::string UsageText() {
  // Kept by hand: a change to kOptions or to an exit status must be repeated here. The doubled
  // backslashes print as single ones, so the printf example can be copied as shown.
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
         "  1        no usable terminal (and no --batch), not enough memory to start,\n"
         "           another KALVOR at work in this directory, or this text or the\n"
         "           version could not be written\n"
         "  2-5      a file failure: not found, path not found, too many open files,\n"
         "           access denied\n"
         "  10       no DBRIDGE.CFG here, overwriting REDOVO.CNF declined, or (--batch)\n"
         "           the answers ended before the default level\n"
         "  29       REDOVO.CNF damaged: written in place, it failed and its old\n"
         "           content could not be put back; standard error names the copy\n"
         "  64       a usage error\n"
         "  74       (--batch) REDOVO.CNF written, but the transcript could not be\n"
         "           written to standard output\n"
         "  101      the disk is full, or the file size limit is reached\n"
         "  129-149  stopped by a signal, the status less 128 (129 hangup, 143 SIGTERM)\n"
         "  150-162  a device failure, or a signal as above (152, 154, 155 and 159)\n"
         "  203      not enough memory\n"
         "  255      Ctrl-C\n"
         "A failure of a file, a device or memory (2-5, 29, 101, 150-162, 203) shows\n"
         "\"Runtime error NNN at XXXX:XXXX.\" and says why on standard error.\n"
         "\n"
         "The manual page has the details: man kalvor\n";
}

// KALVOR_VERSION must be a string literal, since it is joined to its neighbours at compile time.
std::string VersionText() { return "kalvor " KALVOR_VERSION "\n"; }

// For the unknown option "--bath" this gives "kalvor: unknown option '--bath' (try kalvor
// --help)".
std::string UsageErrorText(const CommandLine& command_line) {
  const std::string& argument = command_line.refused_argument;
  std::string line = "kalvor: ";
  switch (command_line.fault) {
    case UsageFault::UnknownOption: line += "unknown option '" + argument + "'"; break;
    case UsageFault::SecondOption:
      line += "one option at a time: '" + command_line.first_option + "' and '" + argument +
              "' were given";
      break;
    case UsageFault::UnexpectedWord:
    case UsageFault::None:
      line += "unexpected argument '" + argument +
              "'; kalvor takes no names and works in the current directory";
      break;
  }
  return line + " (try kalvor --help)\n";
}

namespace {

// Writes text on standard output; where it cannot, says so on standard
// error and gives status 1, so that `kalvor --help >/dev/full` is no
// success.
int Answer(std::string_view text) {
  if (WriteAll(STDOUT_FILENO, text)) return 0;
  // Saved at once, because building the message and writing it may change errno.
  const int error_number = errno;
  std::string line = "kalvor: write error";
  if (error_number != 0) line += std::string(": ") + std::strerror(error_number);
  WriteAll(STDERR_FILENO, line + "\n");
  return 1;
}

}  // namespace

// Run and Batch have no answer here and would end as a usage error, so the caller must handle them
// first.
int AnswerWithoutRun(const CommandLine& command_line) {
  switch (command_line.request) {
    case CommandLineRequest::Help: return Answer(UsageText());
    case CommandLineRequest::Version: return Answer(VersionText());
    case CommandLineRequest::Refused:
    case CommandLineRequest::Run:
    case CommandLineRequest::Batch: break;
  }
  // The result is not tested: the status is the same whether or not the line could be written.
  WriteAll(STDERR_FILENO, UsageErrorText(command_line));
  return kUsageErrorStatus;
}
