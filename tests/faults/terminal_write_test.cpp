// A terminal that takes no more output while its input still answers (a
// write fails, or takes nothing): the real kalvor, its writes failed by
// strace, must stop as on a hangup rather than wait at a question nobody
// can see, and keep the old REDOVO.CNF.
#include <signal.h>

#include <string>

#include "faults/operator_run.h"

namespace {

struct WriteFaultRow {
  const char* label;
  const char* fault;  // strace's inject= for every write from the first on
};

void PrintTo(const WriteFaultRow& row, std::ostream* out) { *out << row.label; }

class FailedTerminalWrite : public testing::TestWithParam<WriteFaultRow> {};

TEST_P(FailedTerminalWrite, StopsAsOnAHangup) {
#ifdef KALVOR_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime writes a pipe of its own, whose write would fail first";
#endif
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  FaultScene scene;
  PtyTerminal terminal;
  ASSERT_TRUE(StartTraced(
      terminal, scene, strace,
      {"-e", "trace=write", "-e", std::string("inject=write:") + GetParam().fault + ":when=1+"}));
  ASSERT_TRUE(terminal.WaitForExit(kRunDeadline)) << "it waits on a terminal it cannot write to";
  EXPECT_TRUE(terminal.End().exited) << "killed by signal " << terminal.End().signal;
  EXPECT_EQ(terminal.End().exit_code, 128 + SIGHUP);
  EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"), kOldTarget);
  EXPECT_EQ(scene.work.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
}

const WriteFaultRow kWriteFaults[] = {
    {"WriteFails", "error=EIO"},
    {"WriteTakesNothing", "retval=0"},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, FailedTerminalWrite, testing::ValuesIn(kWriteFaults),
                         [](const testing::TestParamInfo<WriteFaultRow>& param_info) {
                           return std::string(param_info.param.label);
                         });

}  // namespace
