// What the real kalvor makes of other processes it finds at its start: the
// hidden new file a run of another user leaves while it still runs, and a
// lock on the working directory that kalvor's own process holds already.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "faults/operator_run.h"

namespace {

constexpr uid_t kSysop = 4242;
constexpr uid_t kOther = 4343;

// A process that sleeps as uid until killed; or, where it should be gone,
// one that has ended already and been reaped, so its id names no process.
class Neighbour {
 public:
  Neighbour(uid_t uid, bool running) {
    pid_ = fork();
    if (pid_ == 0) {
      if (setgid(uid) != 0 || setuid(uid) != 0) _exit(125);
      if (running) pause();
      _exit(0);
    }
    if (!running && pid_ > 0) Reap();
  }
  ~Neighbour() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Reap();
    }
  }
  Neighbour(const Neighbour&) = delete;
  Neighbour& operator=(const Neighbour&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  void Reap() {
    if (reaped_ == 0) reaped_ = waitpid(pid_, nullptr, 0);
  }
  pid_t pid_ = -1;
  pid_t reaped_ = 0;
};

struct TemporaryRow {
  const char* label;
  bool running;  // the process whose id the name carries still runs
};

void PrintTo(const TemporaryRow& row, std::ostream* out) { *out << row.label; }

class LeftTemporary : public testing::TestWithParam<TemporaryRow> {};

// The sysop's run in the sysop's directory finds the hidden name a run of
// another user gives its new file: it may remove it (the directory is the
// sysop's), and must while that run is over, but not while it may still
// rename it over REDOVO.CNF.
TEST_P(LeftTemporary, IsRemovedOnlyOnceItsRunIsOver) {
  if (geteuid() != 0) GTEST_SKIP() << "running as other users needs root";
  const TemporaryRow& row = GetParam();
  const Neighbour other(kOther, row.running);
  ASSERT_GT(other.Pid(), 0);
  // Root's kill asks whether the id names a process, whoever it runs as.
  ASSERT_EQ(kill(other.Pid(), 0) == 0, row.running) << "the process id was taken again";

  ScratchDirectory work;
  work.WriteFile("DBRIDGE.CFG", ReadFaultData("DBRIDGE.CFG"));
  work.WriteFile("REDOVO.CNF", kOldTarget);
  const std::string left = ".REDOVO.CNF." + std::to_string(other.Pid()) + "-1-0.tmp";
  work.WriteFile(left, "half of another run's REDOVO.CNF");
  for (const std::string& name : {std::string("DBRIDGE.CFG"), std::string("REDOVO.CNF"), left}) {
    const uid_t owner = name == left ? kOther : kSysop;
    ASSERT_EQ(chown((work.Path() / name).c_str(), owner, owner), 0);
    ASSERT_EQ(chmod((work.Path() / name).c_str(), 0644), 0);
  }
  ASSERT_EQ(chown(work.Path().c_str(), kSysop, kSysop), 0);
  ASSERT_EQ(chmod(work.Path().c_str(), 0755), 0);

  PtyOptions options;
  options.working_directory = work.Path();
  options.user = ChildUser{kSysop, kSysop, {}};
  PtyTerminal terminal;
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
  int answered = 0;
  ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
  EXPECT_EQ(terminal.End().exit_code, 0) << terminal.ScreenDump();
  EXPECT_EQ(work.ReadFile("REDOVO.CNF"), ReadFaultData("expected_REDOVO.CNF"));
  const std::vector<std::string> kept = {left, "DBRIDGE.CFG", "REDOVO.CNF"};
  const std::vector<std::string> cleared = {"DBRIDGE.CFG", "REDOVO.CNF"};
  EXPECT_EQ(work.Entries(), row.running ? kept : cleared);
}

const TemporaryRow kTemporaryRows[] = {
    {"ItsRunStillGoes", true},
    {"ItsRunIsOver", false},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, LeftTemporary, testing::ValuesIn(kTemporaryRows),
                         [](const testing::TestParamInfo<TemporaryRow>& param_info) {
                           return std::string(param_info.param.label);
                         });

// A program that locks the directory and then becomes kalvor, keeping the
// locked descriptor, holds the lock under kalvor's own process id: the run
// is refused, as under any other holder, but the process it would name is
// itself, so it names none.
TEST(HeldLock, UnderKalvorsOwnProcessIdIsNotNamed) {
  FaultScene scene;
  PtyTerminal terminal;
  ASSERT_TRUE(StartInScene(terminal, scene,
                           {"/usr/bin/perl", "-e",
                            "use Fcntl qw(:flock O_RDONLY O_DIRECTORY); $^F = 255;"
                            "sysopen(my $d, '.', O_RDONLY | O_DIRECTORY) or exit 120;"
                            "flock($d, LOCK_EX | LOCK_NB) or exit 121; exec @ARGV or exit 122",
                            KALVOR_BINARY}));
  ASSERT_TRUE(terminal.WaitForExit(kRunDeadline));
  ASSERT_TRUE(terminal.End().exited);
  ASSERT_LT(terminal.End().exit_code, 120) << "perl could not lock the directory";
  EXPECT_EQ(terminal.End().exit_code, 1) << terminal.ScreenDump();
  EXPECT_TRUE(ScreenShows(terminal, "another KALVOR is working in this directory!"))
      << terminal.ScreenDump();
  EXPECT_FALSE(ScreenShows(terminal, std::to_string(terminal.Pid()))) << terminal.ScreenDump();
  EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"), kOldTarget);
}

}  // namespace
