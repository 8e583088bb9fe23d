// Terminfo entries with odd % codes, compiled with tic into a scratch
// TERMINFO directory and given to the real kalvor in a pty: whatever the
// entry holds, the program either goes through the whole run, every colour
// and move drawn, its terminal put back, or refuses the terminal with
// status 1. No entry may end it with a signal.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::seconds;

constexpr seconds kPromptDeadline(30);
constexpr char kEntryName[] = "kalvor-hostile";
// The last line of the new REDOVO.CNF.
constexpr char kLastEntry[] =
    "012     C:\\DB\\ECHO\\CHESS              CHESS                <10>\r\n";

struct HostileEntry {
  const char* name;
  const char* capability;  // one capability as tic reads it, over xterm-256color's
  bool starts;             // false: the terminal is refused (status 1)
};

void PrintTo(const HostileEntry& row, std::ostream* out) { *out << row.name; }

const HostileEntry kEntries[] = {
    // A width before %%: the library reads the %:s after it, a string
    // printed from the colour number.
    {"ForegroundWithAWidthBeforeAPercentSign", "setaf=\\E[3%p1%1%%:s;m", true},
    {"BackgroundWithAWidthBeforeAPercentSign", "setab=\\E[4%p1%1%%:s;m", true},
    {"ColumnMoveWithAWidthBeforeAPercentSign", "cuf=\\E[%p1%2%%:sC", true},
    {"RepeatMeasuringAfterAWidth", "rep=%p1%c\\E[%p2%1%%:l%db", true},
    // Without cup the program has no way to place the cursor.
    {"CursorAddressWithAWidthBeforeAPercentSign", "cup=\\E[%i%p1%d;%p2%3%%:sH", false},
};

class HostileTerminfo : public testing::TestWithParam<HostileEntry> {
 protected:
  void SetUp() override {
    // No core files: a crash is what the rows look for.
    struct rlimit core {};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
  }
};

TEST_P(HostileTerminfo, StartsOrRefusesButNeverCrashes) {
  const HostileEntry& c = GetParam();
  ScratchDirectory directory;
  ScratchDirectory terminfo;
  terminfo.WriteFile("entry.src", std::string(kEntryName) + "|one odd string over xterm,\n\t" +
                                      c.capability + ",\n\tuse=xterm-256color,\n");
  const std::string tic = "tic -x -o '" + terminfo.Path().string() + "' '" +
                          (terminfo.Path() / "entry.src").string() + "' 2>/dev/null";
  if (std::system(tic.c_str()) != 0) GTEST_SKIP() << "tic cannot compile the entry here";

  directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
  directory.WriteFile("REDOVO.CNF", kTwoAreaOldTarget);
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  options.term = kEntryName;
  options.environment = {"TERMINFO=" + terminfo.Path().string()};
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
  if (c.starts) {
    ASSERT_TRUE(AnswerSteps(terminal, kTwoAreaRun, kPromptDeadline));
  }
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  const ChildEnd& end = terminal.End();
  ASSERT_TRUE(end.exited) << "killed by signal " << end.signal;
  EXPECT_EQ(end.exit_code, c.starts ? 0 : 1);
  if (!c.starts) {
    EXPECT_NE(terminal.Transcript().find("cannot place the cursor"), std::string::npos)
        << terminal.Transcript();
  }
  EXPECT_EQ(TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow()),
            std::vector<std::string>{});
  const std::string target = directory.ReadFile("REDOVO.CNF");
  if (c.starts) {
    EXPECT_TRUE(target.ends_with(kLastEntry)) << target;
  } else {
    EXPECT_EQ(target, kTwoAreaOldTarget);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, HostileTerminfo, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<HostileEntry>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
