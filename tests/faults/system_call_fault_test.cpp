// The real binary against calls that do not go as asked: cut short by a
// signal (EINTR) or refused by a file system without locks, made so by
// strace one call at a time, and hidden names beside REDOVO.CNF made first
// by another user of a shared sticky directory. None of these may cost the
// run: it ends complete with status 0, and the terminal is put back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include "faults/operator_run.h"
#include "support/linux_extras.h"
#include "support/plain_run.h"

namespace {

// The answers of the standard run as --batch lines: they give
// the full run's expected_REDOVO.CNF.
constexpr char kBatchAnswers[] = "y\nn\nHarbour Lights BBS - Halifax\n10\n\n20\n  50\n";

const std::vector<std::string> kCleanEntries = {"DBRIDGE.CFG", "REDOVO.CNF"};

// kalvor --batch in scene.work under strace with options (logging to
// scene.LogPath()), the standard answers as its input.
PlainRun BatchTraced(const FaultScene& scene, const std::string& strace,
                     const std::vector<std::string>& options) {
  std::vector<std::string> argv = {
      strace, "-f", "-qq", "-o", scene.LogPath(), "-E", "ASAN_OPTIONS=detect_leaks=0"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {KALVOR_BINARY, "--batch"});
  return RunWithoutTerminal(argv, scene.work.Path(), kBatchAnswers, {"LC_ALL=C.UTF-8"});
}

// The lines of text that kalvor wrote on standard error (strace may add its
// own).
std::vector<std::string> KalvorLines(const std::string& standard_error) {
  std::vector<std::string> lines;
  std::istringstream in(standard_error);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("kalvor:")) lines.push_back(line);
  }
  return lines;
}

// The calls strace made fail, as its log shows them.
std::vector<std::string> InjectedCalls(const FaultScene& scene) {
  std::vector<std::string> injected;
  for (const std::string& line : ReadLog(scene)) {
    if (line.ends_with("(INJECTED)")) injected.push_back(line);
  }
  return injected;
}

void ExpectCompleteRun(const PlainRun& run, const FaultScene& scene) {
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
  EXPECT_TRUE(scene.work.ReadFile("REDOVO.CNF") == ReadFaultData("expected_REDOVO.CNF"))
      << "REDOVO.CNF is not the new file";
  EXPECT_EQ(scene.work.Entries(), kCleanEntries);
}

// A signal that arrives during a call on a slow or network file system ends
// it with EINTR, having done nothing: the call is made again, and the run
// goes on as if nothing had come.
TEST(SystemCallFaults, ACallCutShortBySignalIsMadeAgain) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* label;
    const char* call;
    int when;              // strace's count of the call, among those on "." where on_directory
    bool on_directory;     // counts only calls on the working directory (-P .)
    const char* injected;  // a part of the line strace logs for the failed call
  };
  const Case cases[] = {
      {"the lock's open of the directory", "openat", 1, true, "openat(AT_FDCWD, \".\""},
      {"the lock itself", "flock", 1, false, "flock("},
      {"the writer's open of the directory", "openat", 2, true, "openat(AT_FDCWD, \".\""},
      {"the open of REDOVO.CNF that the writer keeps", "openat", 3, true, "\"REDOVO.CNF\", O_RDWR"},
      {"the open of the new file", "openat", 5, true, "O_TMPFILE"},
      {"giving the new file the old one's mode", "fchmod", 1, false, "fchmod("},
      {"the sync of the new file", "fsync", 1, false, "fsync("},
      {"the link that gives the new file its hidden name", "linkat", 1, false, "linkat("},
      {"the rename over REDOVO.CNF", "renameat", 1, false, "renameat("},
      {"the sync of the directory after the rename", "fsync", 2, false, "fsync("},
  };
  bool left_out = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Without unnamed files there is neither their open nor their link.
    const std::string_view injected_part = c.injected;
    if ((injected_part == "O_TMPFILE" || injected_part == "linkat(") && !UnnamedNewFilesBuilt) {
      left_out = true;
      continue;
    }
    FaultScene scene;
    std::vector<std::string> options = {
        "-e", std::string("inject=") + c.call + ":error=EINTR:when=" + std::to_string(c.when)};
    if (c.on_directory) options.insert(options.end(), {"-P", "."});
    const PlainRun run = BatchTraced(scene, strace, options);
    const std::vector<std::string> injected = InjectedCalls(scene);
    ASSERT_EQ(injected.size(), 1u) << "strace failed no call, or more than one";
    ASSERT_NE(injected[0].find(c.injected), std::string::npos)
        << "the fault struck another call: " << injected[0];
    ExpectCompleteRun(run, scene);
    EXPECT_EQ(KalvorLines(run.standard_error), std::vector<std::string>{});
  }
  if (left_out) GTEST_SKIP() << "the unnamed file's open and link: " << NoUnnamedNewFiles;
}

// A file system without flock (some network mounts) cannot say whether
// another KALVOR works in the directory: the run goes on, and says so.
TEST(SystemCallFaults, ALockTheFileSystemCannotTakeIsReportedAndTheRunGoesOn) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  for (const auto& [error, error_number] :
       {std::pair{"ENOLCK", ENOLCK}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EINVAL", EINVAL}}) {
    SCOPED_TRACE(error);
    FaultScene scene;
    const PlainRun run =
        BatchTraced(scene, strace, {"-e", std::string("inject=flock:error=") + error + ":when=1"});
    ASSERT_EQ(InjectedCalls(scene).size(), 1u) << "strace failed no flock";
    ExpectCompleteRun(run, scene);
    const std::string directory = std::filesystem::canonical(scene.work.Path()).string();
    EXPECT_EQ(KalvorLines(run.standard_error),
              std::vector<std::string>{"kalvor: cannot lock the working directory " + directory +
                                       ": " + std::strerror(error_number) +
                                       "; went on without making sure that no other KALVOR "
                                       "works there"});
  }
}

// Ids that need no entry in /etc/passwd: the sysop who runs kalvor, and
// another user of the same shared directory.
constexpr uid_t kSysop = 4242;
constexpr uid_t kOther = 4343;

// In a world-writable sticky directory anyone may make names, and nobody
// may remove another's. Names another user makes there while the run waits
// at its first question, guessed from its process id, must not keep it from
// giving its new file a name of its own: it ends complete, and their files
// stay untouched. As root the run is the sysop's and the names another
// user's; otherwise both are the test's own user's.
TEST(SystemCallFaults, HiddenNamesAnotherUserMakesFirstDoNotStopTheWrite) {
  const bool as_root = geteuid() == 0;
  ScratchDirectory work;
  work.WriteFile("DBRIDGE.CFG", ReadFaultData("DBRIDGE.CFG"));
  work.WriteFile("REDOVO.CNF", kOldTarget);
  std::optional<ChildUser> sysop;
  if (as_root) {
    sysop = ChildUser{kSysop, kSysop, {}};
    ASSERT_EQ(chmod((work.Path() / "DBRIDGE.CFG").c_str(), 0644), 0);
    ASSERT_EQ(chown((work.Path() / "REDOVO.CNF").c_str(), kSysop, kSysop), 0);
    ASSERT_EQ(chmod(work.Path().c_str(), 01777), 0);
  }
  PlainChild child({KALVOR_BINARY, "--batch"}, work.Path(), {"LC_ALL=C.UTF-8"}, sysop);
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitForOutput("shall I overwrite it", std::chrono::seconds(30)))
      << child.Output();

  // Every name a writer that builds them from its process id, a count of
  // the names made and the try would give in its first hundred tries.
  std::vector<std::string> planted;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (int count = 1; count <= 2; ++count) {
      planted.push_back(".REDOVO.CNF." + std::to_string(child.Pid()) + "-" +
                        std::to_string(attempt + count) + "-" + std::to_string(attempt) + ".tmp");
    }
  }
  for (const std::string& name : planted) {
    const std::string path = (work.Path() / name).string();
    const int made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(made, 0) << name << ": " << std::strerror(errno);
    close(made);
    if (as_root) {
      ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
    }
  }

  ASSERT_TRUE(child.Write(kBatchAnswers));
  const PlainRun run = child.Finish();
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  EXPECT_TRUE(work.ReadFile("REDOVO.CNF") == ReadFaultData("expected_REDOVO.CNF"))
      << "REDOVO.CNF is not the new file";
  std::vector<std::string> expected = planted;
  expected.insert(expected.end(), kCleanEntries.begin(), kCleanEntries.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(work.Entries(), expected) << "a file was added beside them, or theirs removed";
}

// A hidden name that is taken, however unlikely with its random number, is
// only a reason to try another.
TEST(SystemCallFaults, ATakenHiddenNameIsAnotherTry) {
  if (!UnnamedNewFilesBuilt) GTEST_SKIP() << "the hidden name is the link's: " << NoUnnamedNewFiles;
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  FaultScene scene;
  const PlainRun run = BatchTraced(scene, strace, {"-e", "inject=linkat:error=EEXIST:when=1..3"});
  ASSERT_EQ(InjectedCalls(scene).size(), 3u) << "strace did not fail the first three links";
  ExpectCompleteRun(run, scene);
  EXPECT_EQ(KalvorLines(run.standard_error), std::vector<std::string>{});
}

// The program's signal handlers do not restart calls, so a signal while the
// terminal drains its last output cuts short the tcsetattr that puts its
// modes back. That call is made again: the shell gets its terminal back as
// it was.
TEST(SystemCallFaults, TheTerminalIsPutBackWhenASignalCutsItsRestoreShort) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  const std::string kTraced = "trace=ioctl";
  // The ioctls of a run, in order, and which of them set terminal modes.
  const auto ioctls = [](const FaultScene& scene) {
    std::vector<std::string> calls;
    for (const std::string& line : ReadLog(scene)) {
      if (line.find(" ioctl(") != std::string::npos) calls.push_back(line);
    }
    return calls;
  };
  const auto sets_modes = [](const std::string& call) {
    return call.find("TCSETS") != std::string::npos;
  };
  // How many times the run without faults sets modes; the last is the restore.
  int restores = 0;
  int nth = 0;  // the restore's place among the ioctls
  {
    FaultScene scene;
    PtyTerminal terminal;
    ASSERT_TRUE(StartTraced(terminal, scene, strace, {"-e", kTraced}));
    int answered = 0;
    ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
    ASSERT_TRUE(terminal.End().exited && terminal.End().exit_code == 0)
        << "the run without faults failed\n"
        << terminal.ScreenDump();
    const std::vector<std::string> calls = ioctls(scene);
    for (std::size_t at = 0; at < calls.size(); ++at) {
      if (sets_modes(calls[at])) {
        ++restores;
        nth = static_cast<int>(at) + 1;
      }
    }
    ASSERT_GE(restores, 2) << "the run did not take the terminal and give it back";
  }
  bool hit = false;
  for (int attempt = 0; attempt < 3 && !hit; ++attempt) {
    FaultScene scene;
    PtyTerminal terminal;
    ASSERT_TRUE(
        StartTraced(terminal, scene, strace,
                    {"-e", kTraced, "-e", "inject=ioctl:error=EINTR:when=" + std::to_string(nth)}));
    int answered = 0;
    ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
    // Where the fault struck: the restore is the ioctl after the others that
    // set modes. Another count of ioctls than in the first run aims again.
    const std::vector<std::string> calls = ioctls(scene);
    int setting = 0, wanted = 0;
    for (std::size_t at = 0; at < calls.size(); ++at) {
      if (!sets_modes(calls[at])) continue;
      ++setting;
      if (setting == restores) wanted = static_cast<int>(at) + 1;
      if (calls[at].ends_with("(INJECTED)")) hit = setting == restores;
    }
    if (!hit) {
      ASSERT_GT(wanted, 0) << "the run set terminal modes fewer times than before";
      nth = wanted;
      continue;
    }
    EXPECT_TRUE(terminal.End().exited && terminal.End().exit_code == 0) << terminal.ScreenDump();
    EXPECT_EQ(TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow()),
              std::vector<std::string>{});
    EXPECT_TRUE(scene.work.ReadFile("REDOVO.CNF") == ReadFaultData("expected_REDOVO.CNF"))
        << "REDOVO.CNF is not the new file";
  }
  EXPECT_TRUE(hit) << "three runs missed the last tcsetattr";
}

}  // namespace
