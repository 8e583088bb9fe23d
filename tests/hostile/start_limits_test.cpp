// The real kalvor started under small limits (ulimit -v, ulimit -s), over
// whole ranges of values around what it needs, with no terminal in batch
// mode and in a pty: it runs, or refuses with status 1 and a line that says
// it had not enough memory, never ends with a signal. Below the least the
// dynamic loader itself can map, the loader refuses with 127 or dies before
// the program runs at all.
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "support/plain_run.h"
#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::seconds;

constexpr seconds kPromptDeadline(30);
constexpr char kRefusal[] = "kalvor: not enough memory to start";
constexpr char kStackRefusal[] = "kalvor: not enough memory to start: the stack limit (ulimit -s)";
// Below this stack limit the run must be refused; the program asks for
// 512 KiB beside what its arguments and environment take.
constexpr int kStackNeededKib = 512;

// One limit, tried at each of a rising list of values in KiB.
struct LimitRange {
  const char* name;
  const char* option;  // of sh's ulimit
  std::vector<int> kib;
};

void PrintTo(const LimitRange& row, std::ostream* out) { *out << row.name; }

// from, from + step ... up to to, after values.
std::vector<int> Steps(std::vector<int> values, int from, int to, int step) {
  for (int kib = from; kib <= to; kib += step) values.push_back(kib);
  return values;
}

const LimitRange kRanges[] = {
    // From below what the loader maps to above the program's own need. The
    // first allocation aborted at 3,000-3,070 KiB here: the C++ library had
    // failed to set aside the memory it throws an allocation failure in.
    {"AddressSpace", "-v", Steps(Steps({}, 2048, 6144, 16), 6400, 16384, 256)},
    // The character set's tables took more than 24 KiB. Below about 16 KiB
    // the loader itself crashes, before any of the program runs.
    {"Stack", "-s", Steps(Steps({}, 20, 64, 4), 96, 1024, 32)},
};

class BatchLimits : public testing::TestWithParam<LimitRange> {};

TEST_P(BatchLimits, RunOrRefuseWithoutASignal) {
#ifdef KALVOR_SANITIZED
  GTEST_SKIP() << "the sanitizers need more memory and stack for themselves";
#endif
  const LimitRange& c = GetParam();
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
  int refused = 0;
  int ran = 0;
  bool top_ran = false;
  for (const int kib : c.kib) {
    const std::string limit = std::string("ulimit ") + c.option + " " + std::to_string(kib);
    SCOPED_TRACE(limit);
    // No answers: a run that starts ends with 10 at the first question.
    const PlainRun run = RunWithoutTerminal(
        {"/bin/sh", "-c", limit + "; exec \"$0\" --batch", KALVOR_BINARY}, directory.Path());
    if (!run.exited) {
      // Where the loader itself cannot set up the process it dies before
      // any of the program runs (seen with clang's builds near 3,900 KiB of
      // address space). A death of the run alone is the program's.
      ASSERT_TRUE(
          DiesBeforeItsStartUnder(KALVOR_BINARY, std::string(c.option) + " " + std::to_string(kib)))
          << "killed by signal " << run.signal << " where --version does not die\n"
          << run.standard_error;
      top_ran = false;
      continue;
    }
    const bool stack = c.option == std::string("-s");
    if (run.exit_code == 1) {
      EXPECT_EQ(run.standard_error.rfind(stack ? kStackRefusal : kRefusal, 0), 0u)
          << run.standard_error;
      EXPECT_EQ(run.standard_output, "") << "a refused run asks nothing";
      ++refused;
    } else if (run.exit_code == 127 && !stack) {
      // The loader's own refusal, before the program: nothing of it ran.
      EXPECT_EQ(run.standard_output, "");
    } else {
      EXPECT_EQ(run.exit_code, 10) << run.standard_error;
      if (stack) {
        EXPECT_GE(kib, kStackNeededKib) << "a stack it does not have";
      }
      ++ran;
    }
    top_ran = run.exit_code == 10;
  }
  EXPECT_GT(refused, 2) << "no limit of the range gave the refusal";
  EXPECT_GT(ran, 0);
  EXPECT_TRUE(top_ran) << "the top of the range is enough to run";
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"DBRIDGE.CFG"});
}

INSTANTIATE_TEST_SUITE_P(Ranges, BatchLimits, testing::ValuesIn(kRanges),
                         [](const testing::TestParamInfo<LimitRange>& row) {
                           return std::string(row.param.name);
                         });

// With a terminal the terminfo library's reading of the entry takes some
// 140 KiB of stack: below the need the terminal is not touched at all.
TEST(TerminalStackLimit, RefusesBelowItsNeedAndRunsAbove) {
#ifdef KALVOR_SANITIZED
  GTEST_SKIP() << "the sanitizers need more stack for themselves";
#endif
  struct Case {
    int kib;
    bool starts;
  };
  const Case cases[] = {
      {64, false},  {128, false}, {136, false}, {144, false},
      {256, false}, {504, false}, {1024, true}, {8192, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ulimit -s " + std::to_string(c.kib));
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
    directory.WriteFile("REDOVO.CNF", kTwoAreaOldTarget);
    PtyTerminal terminal;
    PtyOptions options;
    options.working_directory = directory.Path();
    ASSERT_TRUE(terminal.Start(
        {"/bin/sh", "-c", "ulimit -s " + std::to_string(c.kib) + "; exec \"$0\"", KALVOR_BINARY},
        options));
    if (c.starts) {
      ASSERT_TRUE(terminal.WaitForText(kTwoAreaRun[0].prompt, kPromptDeadline));
      ASSERT_TRUE(terminal.Type("\x03"));
    }
    ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
    const ChildEnd& end = terminal.End();
    ASSERT_TRUE(end.exited) << "killed by signal " << end.signal;
    EXPECT_EQ(end.exit_code, c.starts ? 255 : 1);
    if (!c.starts) {
      EXPECT_EQ(terminal.Transcript().rfind(kStackRefusal, 0), 0u) << terminal.Transcript();
    }
    EXPECT_EQ(TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow()),
              std::vector<std::string>{});
    EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), kTwoAreaOldTarget);
  }
}

}  // namespace
