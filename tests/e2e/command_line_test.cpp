// The command line of the built binary with no terminal anywhere: --help
// and --version answer on standard output with status 0, and any other
// argument is a one-line usage error with status 64 that never starts a run.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/plain_run.h"
#include "support/scratch_directory.h"

namespace {

// A directory where a run would find its work, so that a run started by
// mistake would show: a question on standard output, a REDOVO.CNF changed.
constexpr char kConfiguration[] = "OPERATOR NAME Ellen Marsh\r\nECHO AREA 1 FIDONEWS C:\\E\\\r\n";
constexpr char kOldTarget[] = "; the old REDOVO.CNF\r\n";

TEST(CommandLine, AnswersWithoutATerminalAndNeverStartsARun) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* output;  // a regular expression for all of standard output
    const char* error;   // the same for standard error
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: kalvor \\[--batch \\| --help \\| --version\\]\n[^]*man kalvor\n", ""},
      {{"-h"}, 0, "Usage: kalvor [^]*Exit status:\n[^]*255 +Ctrl-C\n[^]*", ""},
      {{"--version"}, 0, "kalvor 1\\.0\n", ""},
      {{"-V"}, 0, "kalvor 1\\.0\n", ""},
      {{"DBRIDGE.CFG"},
       64,
       "",
       "kalvor: unknown argument 'DBRIDGE.CFG'; it takes none \\(try kalvor --help\\)\n"},
      {{"--helpme"}, 64, "", "kalvor: unknown argument '--helpme'[^\n]*\n"},
      {{"--help", "--version"}, 64, "", "kalvor: unknown argument '--version'[^\n]*\n"},
      {{"--batch", "now"}, 64, "", "kalvor: unknown argument 'now'[^\n]*\n"},
      {{""}, 64, "", "kalvor: unknown argument ''[^\n]*\n"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& argument : c.arguments) label += "'" + argument + "' ";
    SCOPED_TRACE(label);
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", kConfiguration);
    directory.WriteFile("REDOVO.CNF", kOldTarget);
    std::vector<std::string> argv = {KALVOR_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const PlainRun run = RunWithoutTerminal(argv, directory.Path(), "y\r\n\r\n10\r\n");
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, c.status);
    EXPECT_TRUE(std::regex_match(run.standard_output, std::regex(c.output))) << run.standard_output;
    EXPECT_TRUE(std::regex_match(run.standard_error, std::regex(c.error))) << run.standard_error;
    EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), kOldTarget);
    EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
  }
}

// Without arguments it is a run, which needs the terminal it does not have.
TEST(CommandLine, NoArgumentsIsARunThatNeedsATerminal) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", kConfiguration);
  const PlainRun run = RunWithoutTerminal({KALVOR_BINARY}, directory.Path());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_TRUE(run.standard_error.starts_with("kalvor: ")) << run.standard_error;
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"DBRIDGE.CFG"});
}

}  // namespace
