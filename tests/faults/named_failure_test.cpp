// Failures of the real binary that must be named for what they are: a
// DBRIDGE.CFG swapped for something that is not a file, a REDOVO.CNF that is
// DBRIDGE.CFG under another name, a second run in the same directory, each
// written line's own place in the report, a failure after the new file is in
// place, a crash while the new file has a name, and the process limits of
// ulimit (file size, descriptors, memory).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "faults/operator_run.h"
#include "support/linux_extras.h"
#include "support/plain_run.h"

namespace {

const std::vector<std::string> kCleanEntries = {"DBRIDGE.CFG", "REDOVO.CNF"};

#ifdef KALVOR_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What DBRIDGE.CFG becomes while the overwrite question waits. None of it is
// a file to read: the program must say so (002), not read a device without
// end, wait on a pipe whose writer never writes, or call a directory
// forbidden.
enum class Swap { LinkToDevZero, IdleFifo, Directory };

struct SourceSwap {
  const char* label;
  Swap swap;
};

void PrintTo(const SourceSwap& row, std::ostream* out) { *out << row.label; }

class SourceSwapped : public testing::TestWithParam<SourceSwap> {};

TEST_P(SourceSwapped, AtTheOverwriteQuestionIsNotFound) {
  const SourceSwap& c = GetParam();
  FaultScene scene;
  PtyTerminal terminal;
  ASSERT_TRUE(StartInScene(terminal, scene));
  ASSERT_TRUE(terminal.WaitForText("shall I overwrite it <y/N> ? ", kRunDeadline));
  const std::filesystem::path source = scene.work.Path() / "DBRIDGE.CFG";
  ASSERT_TRUE(std::filesystem::remove(source));
  int writer = -1;
  switch (c.swap) {
    case Swap::LinkToDevZero: std::filesystem::create_symlink("/dev/zero", source); break;
    case Swap::IdleFifo:
      ASSERT_EQ(mkfifo(source.c_str(), 0644), 0);
      // A writer that never writes: a reader would wait for it for ever.
      writer = open(source.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      break;
    case Swap::Directory: std::filesystem::create_directory(source); break;
  }
  int answered = 0;
  ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
  if (writer >= 0) close(writer);
  EXPECT_EQ(answered, 1) << "only the overwrite question should have been asked";
  ExpectStoppedCleanly(terminal, scene, 2);
}

const SourceSwap kSourceSwaps[] = {
    {"LinkToDevZero", Swap::LinkToDevZero},
    {"FifoWithAnIdleWriter", Swap::IdleFifo},
    {"Directory", Swap::Directory},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, SourceSwapped, testing::ValuesIn(kSourceSwaps),
                         [](const testing::TestParamInfo<SourceSwap>& row) {
                           return std::string(row.param.label);
                         });

// REDOVO.CNF that is DBRIDGE.CFG itself: the answer Y would overwrite the
// configuration with its own conversion. Refused before any question.
struct SameFileCase {
  const char* label;
  const char* target_name;
  bool symbolic;
};

void PrintTo(const SameFileCase& row, std::ostream* out) { *out << row.label; }

class TargetIsTheSource : public testing::TestWithParam<SameFileCase> {};

TEST_P(TargetIsTheSource, IsRefusedBeforeAnyQuestion) {
  const SameFileCase& c = GetParam();
  FaultScene scene;
  const std::filesystem::path target = scene.work.Path() / "REDOVO.CNF";
  std::filesystem::remove(target);
  const std::filesystem::path link = scene.work.Path() / c.target_name;
  if (c.symbolic) {
    std::filesystem::create_symlink("DBRIDGE.CFG", link);
  } else {
    std::filesystem::create_hard_link(scene.work.Path() / "DBRIDGE.CFG", link);
  }
  const std::string source = scene.work.ReadFile("DBRIDGE.CFG");
  const std::vector<std::string> entries = scene.work.Entries();
  PtyTerminal terminal;
  ASSERT_TRUE(StartInScene(terminal, scene));
  int answered = 0;
  ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
  EXPECT_EQ(answered, 0) << "no question may be asked";
  EXPECT_EQ(terminal.End().exit_code, 5) << terminal.ScreenDump();
  EXPECT_TRUE(ScreenShows(terminal, "REDOVO.CNF is DBRIDGE.CFG under another name"))
      << terminal.ScreenDump();
  EXPECT_TRUE(ReportOnScreen(terminal).starts_with("Runtime error 005 at "));
  EXPECT_EQ(scene.work.ReadFile("DBRIDGE.CFG"), source);
  EXPECT_EQ(scene.work.Entries(), entries);
}

const SameFileCase kSameFiles[] = {
    {"SymbolicLink", "REDOVO.CNF", true},
    {"HardLink", "REDOVO.CNF", false},
    {"HardLinkInOtherLetterCase", "redovo.cnf", false},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, TargetIsTheSource, testing::ValuesIn(kSameFiles),
                         [](const testing::TestParamInfo<SameFileCase>& row) {
                           return std::string(row.param.label);
                         });

// Two runs in one directory would write one REDOVO.CNF, the later silently
// winning: the second is refused at its start and names the first, which
// goes on undisturbed.
TEST(SecondRun, InTheSameDirectoryIsRefusedAndNamesTheFirst) {
  FaultScene scene;
  PtyTerminal first;
  ASSERT_TRUE(StartInScene(first, scene));
  ASSERT_TRUE(first.WaitForText("shall I overwrite it <y/N> ? ", kRunDeadline));

  PtyTerminal second;
  ASSERT_TRUE(StartInScene(second, scene));
  ASSERT_TRUE(second.WaitForExit(kRunDeadline));
  EXPECT_TRUE(second.End().exited);
  EXPECT_EQ(second.End().exit_code, 1);
  const std::string named = LockHolderNamedBuilt
                                ? "another KALVOR (process " + std::to_string(first.Pid()) + ")"
                                : "another KALVOR is working";
  EXPECT_TRUE(ScreenShows(second, named)) << second.ScreenDump();
  EXPECT_FALSE(ScreenShows(second, "overwrite")) << "the second run asked a question";

  int answered = 0;
  ASSERT_TRUE(AnswerUntilTheEnd(first, answered));
  EXPECT_EQ(first.End().exit_code, 0) << first.ScreenDump();
  EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"), ReadFaultData("expected_REDOVO.CNF"));

  // Once the first has ended, the directory is free again.
  PtyTerminal third;
  ASSERT_TRUE(StartInScene(third, scene));
  EXPECT_TRUE(third.WaitForText("shall I overwrite it <y/N> ? ", kRunDeadline));
  if (!LockHolderNamedBuilt) GTEST_SKIP() << "refused, but unnamed: " << NoLockHolderNamed;
}

// A directory that may not be listed cannot say whether REDOVO.CNF is there
// under another spelling: the run stops with that failure's code before any
// question, rather than pass over the overwrite question (and replace the
// file unasked) or call DBRIDGE.CFG missing.
TEST(UnreadableDirectory, StopsWithItsCodeBeforeAnyQuestion) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  constexpr uid_t kSysop = 4242;
  for (const char* source_name : {"Dbridge.cfg", "DBRIDGE.CFG"}) {
    SCOPED_TRACE(std::string("the source named ") + source_name);
    ScratchDirectory work;
    work.WriteFile(source_name, ReadFaultData("DBRIDGE.CFG"));
    work.WriteFile("REDOVO.CNF", kOldTarget);
    for (const char* name : {source_name, "REDOVO.CNF"}) {
      ASSERT_EQ(chown((work.Path() / name).c_str(), kSysop, kSysop), 0);
    }
    // Its files may be opened by name, but it cannot be listed.
    ASSERT_EQ(chown(work.Path().c_str(), kSysop, kSysop), 0);
    ASSERT_EQ(chmod(work.Path().c_str(), 0311), 0);
    PtyOptions options;
    options.working_directory = work.Path();
    options.user = ChildUser{kSysop, kSysop, {}};
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
    int answered = 0;
    ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
    EXPECT_EQ(answered, 0) << "no question may be asked";
    EXPECT_EQ(terminal.End().exit_code, 5) << terminal.ScreenDump();
    EXPECT_TRUE(ReportOnScreen(terminal).starts_with("Runtime error 005 at "))
        << terminal.ScreenDump();
    EXPECT_EQ(work.ReadFile("REDOVO.CNF"), kOldTarget);
    EXPECT_EQ(work.Entries(), (std::vector<std::string>{source_name, "REDOVO.CNF"}));
  }
}

// Runs kalvor under strace with the given fault options, answering the
// standard run; the calls of the log come back in calls.
void RunTraced(const FaultScene& scene, const std::string& strace,
               const std::vector<std::string>& options, PtyTerminal& terminal,
               std::vector<TracedCall>& calls) {
  ASSERT_TRUE(StartTraced(terminal, scene, strace, options));
  int answered = 0;
  ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
  calls = CallsInLog(ReadLog(scene));
}

// The first lines of REDOVO.CNF fill the 128-byte buffer twice within one
// block of fixed lines: a full disk at either write must name its own line.
TEST(ReportPlaces, EachWrittenLineHasItsOwnPlace) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  const auto on_new_file_in = [](const FaultScene& scene) {
    const std::string directory = std::filesystem::canonical(scene.work.Path()).string();
    return [directory](const TracedCall& call) {
      return call.descriptor.starts_with(directory + "/") &&
             call.descriptor != directory + "/DBRIDGE.CFG";
    };
  };
  // Where the first two writes of the new file come among all writes.
  std::vector<FaultAim> aims;
  {
    FaultScene scene;
    PtyTerminal terminal;
    std::vector<TracedCall> calls;
    RunTraced(scene, strace, {"-e", "trace=write"}, terminal, calls);
    if (HasFatalFailure()) return;
    const auto on_new_file = on_new_file_in(scene);
    int nth = 0;
    for (const TracedCall& call : calls) {
      if (call.name != "write") continue;
      ++nth;
      if (on_new_file(call) && aims.size() < 2) {
        aims.push_back({"write", nth, static_cast<int>(aims.size()) + 1});
      }
    }
    ASSERT_EQ(aims.size(), 2u) << "the run without faults wrote the new file fewer than twice";
  }
  std::set<std::string> places;
  for (FaultAim aim : aims) {
    SCOPED_TRACE("a full disk at write " + std::to_string(aim.kth) + " of the new file");
    bool hit = false;
    for (int attempt = 0; attempt < 3 && !hit; ++attempt) {
      FaultScene scene;
      PtyTerminal terminal;
      std::vector<TracedCall> calls;
      RunTraced(
          scene, strace,
          {"-e", "trace=write", "-e", "inject=write:error=ENOSPC:when=" + std::to_string(aim.nth)},
          terminal, calls);
      if (HasFatalFailure()) return;
      hit = HitOrAimAgain(calls, &TracedCall::injected, on_new_file_in(scene), aim);
      if (hit) {
        ExpectStoppedCleanly(terminal, scene, 101);
        places.insert(ReportOnScreen(terminal));
      }
    }
    ASSERT_TRUE(hit) << "the runs missed the write";
  }
  EXPECT_EQ(places.size(), 2u) << "both failures were reported at " << *places.begin();
}

// Once the new REDOVO.CNF has taken the old one's name the run is complete:
// a directory that cannot be synced afterwards is worth a warning, not a
// failure that claims the file was not written.
TEST(AfterTheRename, AFailedDirectorySyncIsAWarningOfACompleteRun) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  FaultScene scene;
  PtyTerminal terminal;
  std::vector<TracedCall> calls;
  // The run's fsyncs: the new file's, then its directory's.
  RunTraced(scene, strace, {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=2"}, terminal,
            calls);
  if (HasFatalFailure()) return;
  const std::string directory = std::filesystem::canonical(scene.work.Path()).string();
  const auto injected = std::find_if(calls.begin(), calls.end(),
                                     [](const TracedCall& call) { return call.injected; });
  ASSERT_NE(injected, calls.end()) << "no fsync failed";
  ASSERT_EQ(injected->descriptor, directory) << "the failed fsync was not the directory's";
  EXPECT_TRUE(terminal.End().exited);
  EXPECT_EQ(terminal.End().exit_code, 0) << terminal.ScreenDump();
  EXPECT_EQ(ReportOnScreen(terminal), "");
  EXPECT_TRUE(ScreenShows(terminal, "kalvor: REDOVO.CNF is written; syncing its directory failed"))
      << terminal.ScreenDump();
  EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"), ReadFaultData("expected_REDOVO.CNF"));
  EXPECT_EQ(scene.work.Entries(), kCleanEntries);
}

// A crash while the new file has a name beside the target (linked and not
// yet renamed, or named from its creation where the file system has no
// unnamed files) must not leave it there.
struct CrashWhileNamed {
  const char* label;
  bool named_from_start;  // the unnamed file refused, as on a file system without them
  const char* call;       // the call the crash signal comes with
};

void PrintTo(const CrashWhileNamed& row, std::ostream* out) { *out << row.label; }

class CrashSignal : public testing::TestWithParam<CrashWhileNamed> {};

TEST_P(CrashSignal, LeavesNoNewFileBesideTheTarget) {
  const CrashWhileNamed& c = GetParam();
  if (!c.named_from_start && !UnnamedNewFilesBuilt) GTEST_SKIP() << NoUnnamedNewFiles;
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  std::vector<std::string> options = {"-e", "trace=openat,linkat,renameat,fsync,write"};
  if (c.named_from_start) {
    // The open of the unnamed file is found in a first run's log.
    FaultScene scene;
    PtyTerminal terminal;
    ASSERT_TRUE(StartTraced(terminal, scene, strace, {"-e", "trace=openat"}));
    int answered = 0;
    ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
    int nth = 0, unnamed_at = 0;
    for (const std::string& line : ReadLog(scene)) {
      if (line.find("openat(") == std::string::npos) continue;
      ++nth;
      if (line.find("O_TMPFILE") != std::string::npos) unnamed_at = nth;
    }
    if (unnamed_at == 0) GTEST_SKIP() << "the new file is named from the start here already";
    options.insert(options.end(),
                   {"-e", "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed_at)});
  }
  options.insert(options.end(), {"-e", std::string("inject=") + c.call + ":signal=SEGV:when=1"});
  FaultScene scene;
  PtyTerminal terminal;
  std::vector<TracedCall> calls;
  RunTraced(scene, strace, options, terminal, calls);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(terminal.End().exited) << "ended with status " << terminal.End().exit_code;
  EXPECT_EQ(terminal.End().signal, SIGSEGV);
  const std::string target = scene.work.ReadFile("REDOVO.CNF");
  EXPECT_TRUE(target == kOldTarget || target == ReadFaultData("expected_REDOVO.CNF"))
      << "REDOVO.CNF is neither the old nor the new file";
  EXPECT_EQ(scene.work.Entries(), kCleanEntries);
}

const CrashWhileNamed kCrashesWhileNamed[] = {
    {"AtTheLinkOfTheUnnamedFile", false, "linkat"},
    {"AtTheSyncOfTheNamedFallback", true, "fsync"},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, CrashSignal, testing::ValuesIn(kCrashesWhileNamed),
                         [](const testing::TestParamInfo<CrashWhileNamed>& row) {
                           return std::string(row.param.label);
                         });

// A process limit set by the shell (ulimit) meets the run as a failed call:
// it must give the call's code with the report, never kill the program or
// pass for something else (a missing DBRIDGE.CFG, a device failure).
struct LimitCase {
  const char* label;
  const char* limit;  // ulimit's arguments
  int code;
};

void PrintTo(const LimitCase& row, std::ostream* out) { *out << row.label; }

class UnderALimit : public testing::TestWithParam<LimitCase> {};

testing::AssertionResult StartLimited(PtyTerminal& terminal, const FaultScene& scene,
                                      const std::string& limit) {
  return StartInScene(terminal, scene,
                      {"/bin/sh", "-c", "ulimit " + limit + " && exec \"$0\"", KALVOR_BINARY});
}

TEST_P(UnderALimit, GivesItsCodeWithTheReport) {
  const LimitCase& c = GetParam();
  if (kSanitized && c.limit[1] == 'n') {
    GTEST_SKIP() << "the sanitizers open descriptors of their own, which the limit leaves none for";
  }
  FaultScene scene;
  PtyTerminal terminal;
  ASSERT_TRUE(StartLimited(terminal, scene, c.limit));
  int answered = 0;
  ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
  ExpectStoppedCleanly(terminal, scene, c.code);
}

const LimitCase kLimits[] = {
    // REDOVO.CNF is some 3 KB: past 1 KB the write fails with EFBIG.
    {"FileSizeOfOneBlock", "-f 1", 101},
    // The terminal's own descriptors come first; each limit runs out at a
    // later open (the directory's lock, its listing, DBRIDGE.CFG, the new
    // file and its directory).
    {"FiveDescriptors", "-n 5", 4},
    {"SixDescriptors", "-n 6", 4},
    {"SevenDescriptors", "-n 7", 4},
    {"EightDescriptors", "-n 8", 4},
    {"NineDescriptors", "-n 9", 4},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, UnderALimit, testing::ValuesIn(kLimits),
                         [](const testing::TestParamInfo<LimitCase>& row) {
                           return std::string(row.param.label);
                         });

// Too little address space (ulimit -v) for the whole run, at every size from
// where the loader itself gives up to where the run completes: each run ends
// with a one-line message and status 1 before the terminal is taken, or with
// 203 and the report after, or completes; never by a signal, never with a
// code that names something else.
TEST(OutOfMemory, EveryAddressSpaceLimitEndsWithAMessageOrTheReport) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs more than any limit";
  int completed = 0, refused = 0, reported = 0;
  for (int kilobytes = 4000; kilobytes <= 40000 && completed < 2; kilobytes += 200) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
    FaultScene scene;
    PtyTerminal terminal;
    ASSERT_TRUE(StartLimited(terminal, scene, "-v " + std::to_string(kilobytes)));
    int answered = 0;
    ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
    const ChildEnd& end = terminal.End();
    // The loader could not map the libraries (127) or set up the process
    // (a death that --version under the same limit dies too).
    if (!end.exited && DiesBeforeItsStartUnder(KALVOR_BINARY, "-v " + std::to_string(kilobytes))) {
      continue;
    }
    ASSERT_TRUE(end.exited) << "killed by signal " << end.signal << "\n" << terminal.ScreenDump();
    if (end.exit_code == 127) continue;
    if (end.exit_code == 0) {
      ++completed;
      EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"), ReadFaultData("expected_REDOVO.CNF"));
      continue;
    }
    EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"), kOldTarget);
    EXPECT_EQ(scene.work.Entries(), kCleanEntries);
    if (end.exit_code == 1) {
      ++refused;
      EXPECT_TRUE(ScreenShows(terminal, "kalvor: not enough memory to start"))
          << terminal.ScreenDump();
      EXPECT_EQ(answered, 0);
    } else {
      ++reported;
      EXPECT_EQ(end.exit_code, 203) << terminal.ScreenDump();
      EXPECT_TRUE(ReportOnScreen(terminal).starts_with("Runtime error 203 at "))
          << terminal.ScreenDump();
    }
  }
  EXPECT_GT(refused, 0) << "no limit was tight enough to refuse the start";
  EXPECT_GT(completed, 0) << "no limit let the run complete";
  RecordProperty("refused", refused);
  RecordProperty("reported", reported);
}

}  // namespace
