// File faults of the real binary as an operator meets them: a full disk at a
// write or at the close, a failing device while DBRIDGE.CFG is read or the
// new file is synced (made by strace), a read-only or immutable REDOVO.CNF,
// and DBRIDGE.CFG removed while the overwrite question waits. Each must end
// with the run-time error report and its status, REDOVO.CNF as it was and
// nothing new beside it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "faults/operator_run.h"

namespace {

const char kTraced[] = "trace=/^(write|fsync|fdatasync|read)$";

const std::vector<std::string> kCleanEntries = {"DBRIDGE.CFG", "REDOVO.CNF"};

// Which of the calls on a file the fault strikes.
enum class Pick { First, Middle, Last };

// A failure strace makes in one call on the new file or on DBRIDGE.CFG.
struct InjectedFault {
  const char* label;
  const char* call;
  bool on_source;  // false: on the new REDOVO.CNF
  Pick pick;
  const char* error;
  int code;
  const char* explanation;  // the plain line on standard error
};

void PrintTo(const InjectedFault& fault, std::ostream* out) { *out << fault.label; }

class InjectedFaults : public testing::TestWithParam<InjectedFault> {};

TEST_P(InjectedFaults, StopWithTheReportAndKeepTheOldTarget) {
  const InjectedFault& fault = GetParam();
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;

  // The calls on each file in a run without faults.
  const auto accepts = [&](const std::filesystem::path& work) {
    const std::string directory = std::filesystem::canonical(work).string();
    const std::string source = directory + "/DBRIDGE.CFG";
    const bool on_source = fault.on_source;
    return [=](const TracedCall& call) {
      if (on_source) return call.descriptor == source;
      return call.descriptor.starts_with(directory + "/") && call.descriptor != source;
    };
  };
  std::vector<FaultAim> aims;
  {
    FaultScene scene;
    PtyTerminal terminal;
    ASSERT_TRUE(StartTraced(terminal, scene, strace, {"-e", kTraced}));
    int answered = 0;
    ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
    ASSERT_TRUE(terminal.End().exited && terminal.End().exit_code == 0)
        << "the run without faults failed\n"
        << terminal.ScreenDump();
    const auto accepted = accepts(scene.work.Path());
    int nth = 0;
    for (const TracedCall& call : CallsInLog(ReadLog(scene))) {
      if (call.name != fault.call) continue;
      ++nth;
      if (accepted(call)) aims.push_back({call.name, nth, static_cast<int>(aims.size()) + 1});
    }
  }
  ASSERT_GE(aims.size(), fault.pick == Pick::Middle ? 3u : 1u)
      << "too few calls of " << fault.call << " on the file";
  FaultAim aim = fault.pick == Pick::First    ? aims.front()
                 : fault.pick == Pick::Middle ? aims[aims.size() / 2]
                                              : aims.back();
  // Calls on DBRIDGE.CFG alone are counted: the terminal's reads vary.
  if (fault.on_source) aim.nth = aim.kth;
  SCOPED_TRACE("fault at " + aim.name + " number " + std::to_string(aim.kth) + " on the file");

  bool hit = false;
  for (int attempt = 0; attempt < 3 && !hit; ++attempt) {
    FaultScene scene;
    const std::string when = ":when=" + std::to_string(aim.nth);
    std::vector<std::string> options = {"-e", kTraced, "-e",
                                        "inject=" + aim.name + ":error=" + fault.error + when};
    if (fault.on_source) {
      options.insert(
          options.end(),
          {"-P", (std::filesystem::canonical(scene.work.Path()) / "DBRIDGE.CFG").string()});
    }
    PtyTerminal terminal;
    ASSERT_TRUE(StartTraced(terminal, scene, strace, options));
    int answered = 0;
    ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
    const std::vector<TracedCall> calls = CallsInLog(ReadLog(scene));
    ASSERT_TRUE(std::any_of(calls.begin(), calls.end(), [](const TracedCall& call) {
      return call.injected;
    })) << "strace's log shows no failed call";
    hit = HitOrAimAgain(calls, &TracedCall::injected, accepts(scene.work.Path()), aim);
    if (fault.on_source) aim.nth = aim.kth;
    if (hit) {
      ExpectStoppedCleanly(terminal, scene, fault.code, kCleanEntries);
      EXPECT_EQ(ExplanationOnScreen(terminal, fault.code), fault.explanation);
    }
  }
  EXPECT_TRUE(hit) << "three runs missed the call";
}

constexpr char kTargetFull[] =
    "kalvor: cannot write REDOVO.CNF: No space left on device (run-time error 101)";
constexpr char kTargetFailed[] =
    "kalvor: cannot write REDOVO.CNF: Input/output error (run-time error 162)";
constexpr char kSourceFailed[] =
    "kalvor: cannot read DBRIDGE.CFG: Input/output error (run-time error 162)";

const InjectedFault kInjectedFaults[] = {
    {"DiskFullAtTheFirstWrite", "write", false, Pick::First, "ENOSPC", 101, kTargetFull},
    {"DiskFullAtAMiddleWrite", "write", false, Pick::Middle, "ENOSPC", 101, kTargetFull},
    {"DiskFullAtTheLastWriteMadeByTheClose", "write", false, Pick::Last, "ENOSPC", 101,
     kTargetFull},
    {"DiskFullAtTheFsyncOfTheClose", "fsync", false, Pick::First, "ENOSPC", 101, kTargetFull},
    {"DeviceFailureAtTheFsyncOfTheClose", "fsync", false, Pick::First, "EIO", 162, kTargetFailed},
    {"DeviceFailureAtTheFirstReadOfTheSource", "read", true, Pick::First, "EIO", 162,
     kSourceFailed},
    {"DeviceFailureAtTheLastReadOfTheSource", "read", true, Pick::Last, "EIO", 162, kSourceFailed},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, InjectedFaults, testing::ValuesIn(kInjectedFaults),
                         [](const testing::TestParamInfo<InjectedFault>& param_info) {
                           return std::string(param_info.param.label);
                         });

// Runs chattr with its output kept out of the way; true when it worked.
bool Chattr(const std::string& flag, const std::filesystem::path& file) {
  const std::string command = "chattr " + flag + " '" + file.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the standard answers against a scene prepared by the caller.
void RunAnswered(PtyTerminal& terminal, const FaultScene& scene) {
  PtyOptions options;
  options.working_directory = scene.work.Path();
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
  int answered = 0;
  ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
}

TEST(FileFaults, AReadOnlyTargetIsRefusedAtItsOpening) {
  FaultScene scene;
  const std::filesystem::path target = scene.work.Path() / "REDOVO.CNF";
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  PtyTerminal terminal;
  RunAnswered(terminal, scene);
  if (HasFatalFailure()) return;
  ExpectStoppedCleanly(terminal, scene, 5, kCleanEntries);
  // Root may write any file, so for root the program itself refuses it.
  EXPECT_EQ(ExplanationOnScreen(terminal, 5),
            geteuid() == 0
                ? "kalvor: cannot write REDOVO.CNF: the file is read-only (run-time error 5)"
                : "kalvor: cannot write REDOVO.CNF: Permission denied (run-time error 5)");
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0444u) << "the permissions were changed";
}

// A file the kernel keeps from being rewritten whatever its permissions:
// immutable, or only to be added to.
TEST(FileFaults, AnImmutableOrAppendOnlyTargetIsRefusedAtItsOpening) {
  for (const char* flag : {"i", "a"}) {
    SCOPED_TRACE(std::string("chattr +") + flag);
    FaultScene scene;
    const std::filesystem::path target = scene.work.Path() / "REDOVO.CNF";
    if (!Chattr(std::string("+") + flag, target)) {
      GTEST_SKIP() << "chattr +" << flag
                   << " is not permitted here (needs CAP_LINUX_IMMUTABLE and a file system with "
                      "the flag)";
    }
    PtyTerminal terminal;
    RunAnswered(terminal, scene);
    // Cleared before any check, so the scratch directory can be removed.
    const bool cleared = Chattr(std::string("-") + flag, target);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(cleared) << "chattr -" << flag << " failed; " << target << " keeps the flag";
    ExpectStoppedCleanly(terminal, scene, 5, kCleanEntries);
  }
}

TEST(FileFaults, ASourceRemovedWhileTheOverwriteQuestionWaitsStopsWithCodeTwo) {
  FaultScene scene;
  PtyOptions options;
  options.working_directory = scene.work.Path();
  PtyTerminal terminal;
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
  ASSERT_TRUE(terminal.WaitForText("shall I overwrite it <y/N> ? ", kRunDeadline));
  ASSERT_TRUE(std::filesystem::remove(scene.work.Path() / "DBRIDGE.CFG"));
  int answered = 0;
  ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
  EXPECT_EQ(answered, 1) << "only the overwrite question should have been asked";
  ExpectStoppedCleanly(terminal, scene, 2, {"REDOVO.CNF"});
}

}  // namespace
