// The command line of the built binary with no terminal anywhere: --help
// and --version answer on standard output with status 0 (1 where it cannot
// be written), any other argument is a one-line usage error with status 64
// that never starts a run, and a run without a terminal says how to run
// without one. And the line on standard error where a run's directory
// refuses it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/plain_run.h"
#include "support/pty_terminal.h"
#include "support/scratch_directory.h"

namespace {

// A directory where a run would find its work, so that a run started by
// mistake would show: a question on standard output, a REDOVO.CNF changed.
constexpr char kConfiguration[] = "OPERATOR NAME Ellen Marsh\r\nECHO AREA 1 FIDONEWS C:\\E\\\r\n";
constexpr char kOldTarget[] = "; the old REDOVO.CNF\r\n";

TEST(CommandLine, AnswersWithoutATerminalAndNeverStartsARun) {
  struct Case {
    std::vector<std::string> arguments;
    const char* output_to;  // a file standard output is sent to; null: kept
    int status;
    const char* output;  // a regular expression for all of standard output
    const char* error;   // the same for standard error
  };
  const Case cases[] = {
      {{"--help"},
       nullptr,
       0,
       "Usage: kalvor \\[--batch \\| --help \\| --version\\]\n[^]*man kalvor\n",
       ""},
      {{"-h"}, nullptr, 0, "Usage: kalvor [^]*Exit status:\n[^]*255 +Ctrl-C\n[^]*", ""},
      {{"--version"}, nullptr, 0, "kalvor 1\\.0\n", ""},
      {{"-V"}, nullptr, 0, "kalvor 1\\.0\n", ""},
      // What cannot be written is a failure, as for any other program.
      {{"--version"}, "/dev/full", 1, "", "kalvor: write error: No space left on device\n"},
      {{"--help"}, "/dev/full", 1, "", "kalvor: write error: No space left on device\n"},
      // A word that is no option, first or after one.
      {{"DBRIDGE.CFG"},
       nullptr,
       64,
       "",
       "kalvor: unexpected argument 'DBRIDGE.CFG'; kalvor takes no names and works in the current "
       "directory \\(try kalvor --help\\)\n"},
      {{"--batch", "now"}, nullptr, 64, "", "kalvor: unexpected argument 'now'; [^\n]*\n"},
      {{""}, nullptr, 64, "", "kalvor: unexpected argument ''; [^\n]*\n"},
      {{"-"}, nullptr, 64, "", "kalvor: unexpected argument '-'; [^\n]*\n"},
      // An option it does not know, alone or after one it knows.
      {{"--bogus"}, nullptr, 64, "", "kalvor: unknown option '--bogus' \\(try kalvor --help\\)\n"},
      {{"--helpme"},
       nullptr,
       64,
       "",
       "kalvor: unknown option '--helpme' \\(try kalvor --help\\)\n"},
      {{"--help", "--bogus"}, nullptr, 64, "", "kalvor: unknown option '--bogus' [^\n]*\n"},
      // Two options it knows.
      {{"--help", "--version"},
       nullptr,
       64,
       "",
       "kalvor: one option at a time: '--help' and '--version' were given \\(try kalvor "
       "--help\\)\n"},
      {{"-V", "--batch"},
       nullptr,
       64,
       "",
       "kalvor: one option at a time: '-V' and '--batch' [^\n]*\n"},
      // No arguments is a run, which needs the terminal it does not have.
      {{},
       nullptr,
       1,
       "",
       "kalvor: standard input is not a terminal; kalvor --batch reads the answers from standard "
       "input\n"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& argument : c.arguments) label += "'" + argument + "' ";
    if (c.output_to != nullptr) label += std::string(">") + c.output_to;
    SCOPED_TRACE(label);
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", kConfiguration);
    directory.WriteFile("REDOVO.CNF", kOldTarget);
    std::vector<std::string> argv = {KALVOR_BINARY};
    if (c.output_to != nullptr) {
      argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" >") + c.output_to, KALVOR_BINARY};
    }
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

// The statuses of --help, read as a person would look one up: each entry a
// status or a range, ascending, none inside another's range, and every
// status the program gives found under exactly one.
TEST(CommandLine, HelpListsEachExitStatusOnceInOrder) {
  ScratchDirectory directory;
  const PlainRun run = RunWithoutTerminal({KALVOR_BINARY, "--help"}, directory.Path());
  ASSERT_TRUE(run.exited);
  const std::size_t start = run.standard_output.find("Exit status:\n");
  ASSERT_NE(start, std::string::npos) << run.standard_output;
  const std::regex entry("  ([0-9]+)(-([0-9]+))? +[^ ].*");
  const std::regex continued("   +[^ ].*");
  std::vector<std::pair<int, int>> ranges;
  std::size_t line_start = start + std::string("Exit status:\n").size();
  while (line_start < run.standard_output.size()) {
    const std::size_t line_end = run.standard_output.find('\n', line_start);
    const std::string line = run.standard_output.substr(line_start, line_end - line_start);
    line_start = line_end == std::string::npos ? run.standard_output.size() : line_end + 1;
    if (!line.starts_with("  ")) break;  // the list is over
    std::smatch parts;
    if (std::regex_match(line, parts, entry)) {
      const int low = std::stoi(parts[1]);
      const int high = parts[3].matched ? std::stoi(parts[3]) : low;
      EXPECT_LE(low, high) << line;
      if (!ranges.empty()) {
        EXPECT_GT(low, ranges.back().second) << line;
      }
      ranges.emplace_back(low, high);
    } else {
      EXPECT_TRUE(std::regex_match(line, continued)) << "neither a status nor its text: " << line;
    }
  }
  // Complete, DBRIDGE.CFG missing, usage error, a damaged REDOVO.CNF, a lost
  // transcript, the run-time errors, the signals that end a run (hangup,
  // SIGTERM, SIGXCPU), Ctrl-C.
  for (const int status :
       {0, 1, 2, 3, 4, 5, 10, 29, 64, 74, 101, 129, 143, 150, 152, 162, 203, 255}) {
    int found = 0;
    for (const auto& [low, high] : ranges) found += low <= status && status <= high;
    EXPECT_EQ(found, 1) << "status " << status;
  }
}

// REDOVO.CNF cannot be made where its directory refuses the user: the
// report stays the screen's, and the line on standard error names the
// directory, whole, and the reason. Run as another user where the test is
// root, whom no mode refuses.
TEST(CommandLine, ARefusingDirectoryIsNamedWithTheReason) {
  struct Case {
    const char* label;
    mode_t mode;
    const char* error;  // the line on standard error, %s the directory
  };
  const Case cases[] = {
      {"not writable", 0555, "kalvor: cannot create REDOVO.CNF in %s: Permission denied"},
      {"not searchable", 0666, "kalvor: cannot lock the working directory %s: Permission denied"},
      {"not readable", 0333, "kalvor: cannot lock the working directory %s: Permission denied"},
  };
  constexpr uid_t kSysop = 4242;
  const bool as_other_user = geteuid() == 0;
  const std::string program = as_other_user ? RunnableByOthers(KALVOR_BINARY) : KALVOR_BINARY;
  ASSERT_FALSE(program.empty());
  std::optional<ChildUser> user;
  if (as_other_user) user = ChildUser{kSysop, kSysop, {}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", kConfiguration);
    const std::filesystem::path& path = directory.Path();
    ASSERT_EQ(chmod((path / "DBRIDGE.CFG").c_str(), 0644), 0);
    if (as_other_user) {
      ASSERT_EQ(chown(path.c_str(), kSysop, kSysop), 0);
    }
    // The directory is the user's: once in it, the user takes away what
    // the run needs, which nobody could enter otherwise.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(c.mode));
    const PlainRun run = RunWithoutTerminal(
        {"/bin/sh", "-c", std::string("chmod ") + mode + " . && exec \"$0\" --batch", program},
        path, "\n10\n", {}, user);
    ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_TRUE(std::regex_search(
        run.standard_output, std::regex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$")))
        << run.standard_output;
    std::string expected = c.error;
    expected.replace(expected.find("%s"), 2, path.string());
    EXPECT_EQ(run.standard_error, expected + " (run-time error 5)\n");
    EXPECT_EQ(directory.Entries(), std::vector<std::string>{"DBRIDGE.CFG"});
  }
}

}  // namespace
