// Kills the real binary at each call it makes on the new REDOVO.CNF, one run
// per call: every write of the file, each fsync, the link of the unnamed file
// and the rename over the old one. After each kill REDOVO.CNF must be exactly
// the old file (the kill came before the rename) or exactly the new one
// (after it), with nothing named like it left beside it; the one gap no call
// can close, between the link and the rename, may leave the complete new file
// under its hidden name, and the next run clears that away.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "faults/operator_run.h"

namespace {

// The calls a kill may land on, traced in every run so each kill can be
// matched with the call it was meant for.
const char kTraced[] = "trace=/^(write|fsync|fdatasync|link|linkat|rename|renameat|renameat2)$";

const std::set<std::string> kLinks = {"link", "linkat"};
const std::set<std::string> kRenames = {"rename", "renameat", "renameat2"};

// The kinds of call killed, and which share of them one case takes.
struct KillSet {
  const char* label;
  std::set<std::string> names;
  int shard;
  int shards;
};

std::string Describe(const FaultAim& aim) {
  std::ostringstream text;
  text << "kill at " << aim.name << " number " << aim.nth << " (number " << aim.kth
       << " on the new file)";
  return text.str();
}

// Whether the rename (and the link) had been made before the call a run was
// killed in.
struct DoneBeforeTheKill {
  bool linked = false;
  bool renamed = false;
};

DoneBeforeTheKill BeforeTheKill(const std::vector<TracedCall>& calls,
                                const std::filesystem::path& work) {
  DoneBeforeTheKill done;
  for (const TracedCall& call : calls) {
    if (call.killed) break;
    if (!InDirectory(call, work)) continue;
    done.linked = done.linked || kLinks.contains(call.name);
    done.renamed = done.renamed || kRenames.contains(call.name);
  }
  return done;
}

void PrintTo(const KillSet& set, std::ostream* out) {
  *out << set.label << " share " << set.shard + 1 << " of " << set.shards;
}

// Between the link and the rename (or all along, for a named new file) the
// new file has a hidden name beside the target, and no call can close that
// gap. What a kill leaves there must be the complete new file (a beginning of
// it, for a named one), never anything else, and the next complete run must
// clear it away while sparing the files of a process that still runs and
// any other name.
void ExpectLeftoverClearedByTheNextRun(FaultScene& scene, const std::string& strace,
                                       const std::string& golden, bool complete) {
  std::vector<std::string> leftovers;
  for (const std::string& name : scene.work.Entries())
    if (name != "DBRIDGE.CFG" && name != "REDOVO.CNF") leftovers.push_back(name);
  ASSERT_LE(leftovers.size(), 1u);
  for (const std::string& name : leftovers) {
    SCOPED_TRACE("left behind: " + name);
    EXPECT_TRUE(name.starts_with(".REDOVO.CNF.") && name.ends_with(".tmp"));
    const std::string left = scene.work.ReadFile(name);
    if (complete) {
      EXPECT_EQ(left, golden) << "it is not the complete new file";
    } else {
      EXPECT_TRUE(golden.starts_with(left)) << "it holds something other than the new file";
    }
  }
  const std::string live = ".REDOVO.CNF." + std::to_string(getpid()) + "-1-0.tmp";
  const std::string other = ".REDOVO.CNF.1-2-3.bak";
  scene.work.WriteFile(live, "a run still going");
  scene.work.WriteFile(other, "someone's copy");

  PtyTerminal terminal;
  ASSERT_TRUE(StartTraced(terminal, scene, strace, {"-e", kTraced}));
  int answered = 0;
  ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
  EXPECT_TRUE(terminal.End().exited && terminal.End().exit_code == 0) << "the next run failed\n"
                                                                      << terminal.ScreenDump();
  EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"), golden);
  std::vector<std::string> expected = {other, live, "DBRIDGE.CFG", "REDOVO.CNF"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(scene.work.Entries(), expected) << "after the next run";
}

class CrashPoints : public testing::TestWithParam<KillSet> {};

TEST_P(CrashPoints, LeaveTheOldOrTheNewTargetAndNothingElse) {
  const KillSet& set = GetParam();
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  const std::string golden = ReadFaultData("expected_REDOVO.CNF");
  const std::vector<std::string> clean_entries = {"DBRIDGE.CFG", "REDOVO.CNF"};

  // A traced run without faults: the calls to aim at, and proof that the
  // same run completes when nothing is done to it.
  std::vector<TracedCall> calls;
  FaultScene first;
  {
    PtyTerminal terminal;
    ASSERT_TRUE(StartTraced(terminal, first, strace, {"-e", kTraced}));
    int answered = 0;
    ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
    ASSERT_TRUE(terminal.End().exited && terminal.End().exit_code == 0)
        << "the run without faults failed\n"
        << terminal.ScreenDump();
    ASSERT_EQ(first.work.ReadFile("REDOVO.CNF"), golden);
    ASSERT_EQ(first.work.Entries(), clean_entries);
    calls = CallsInLog(ReadLog(first));
  }
  const auto on_new_file = [&](const std::filesystem::path& work) {
    return [work](const TracedCall& call) { return InDirectory(call, work); };
  };

  std::vector<FaultAim> aims;
  std::map<std::string, int> seen, on_file;
  for (const TracedCall& call : calls) {
    const int nth = ++seen[call.name];
    if (!InDirectory(call, first.work.Path())) continue;
    const int kth = ++on_file[call.name];
    if (set.names.contains(call.name)) aims.push_back({call.name, nth, kth});
  }
  ASSERT_TRUE(on_file.contains("write")) << "the run without faults wrote no file in the work "
                                            "directory";
  ASSERT_TRUE(std::any_of(kRenames.begin(), kRenames.end(), [&](const std::string& name) {
    return on_file.contains(name);
  })) << "the run without faults renamed nothing in the work directory";
  // Without a link the new file was named from the start (a file system
  // without unnamed files).
  const bool named_from_start = !on_file.contains("link") && !on_file.contains("linkat");
  if (aims.empty()) GTEST_SKIP() << "the run made no " << set.label << " here";

  int taken = 0;
  for (std::size_t i = static_cast<std::size_t>(set.shard); i < aims.size();
       i += static_cast<std::size_t>(set.shards)) {
    FaultAim aim = aims[i];
    SCOPED_TRACE(Describe(aim));
    bool hit = false;
    for (int attempt = 0; attempt < 3 && !hit; ++attempt) {
      FaultScene scene;
      PtyTerminal terminal;
      ASSERT_TRUE(
          StartTraced(terminal, scene, strace,
                      {"-e", kTraced, "-e",
                       "inject=" + aim.name + ":signal=KILL:when=" + std::to_string(aim.nth)}));
      int answered = 0;
      ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
      EXPECT_EQ(terminal.End().signal, SIGKILL)
          << "the run was not killed; it ended with status " << terminal.End().exit_code;

      const std::vector<TracedCall> killed_calls = CallsInLog(ReadLog(scene));
      ASSERT_TRUE(std::any_of(killed_calls.begin(), killed_calls.end(), [](const TracedCall& call) {
        return call.killed;
      })) << "strace's log shows no kill";
      hit = HitOrAimAgain(killed_calls, &TracedCall::killed, on_new_file(scene.work.Path()), aim);

      // Wherever the kill landed, the invariant holds.
      const DoneBeforeTheKill done = BeforeTheKill(killed_calls, scene.work.Path());
      EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"), done.renamed ? golden : kOldTarget)
          << (done.renamed ? "the new file should be in place" : "the old file should be kept");
      if ((named_from_start || done.linked) && !done.renamed) {
        ExpectLeftoverClearedByTheNextRun(scene, strace, golden, !named_from_start);
      } else {
        EXPECT_EQ(scene.work.Entries(), clean_entries);
      }
      if (HasFailure()) return;
    }
    EXPECT_TRUE(hit) << "three runs missed the call";
    ++taken;
  }
  EXPECT_GT(taken, 0) << "this share of the calls was empty: the run makes fewer calls of "
                      << set.label << " than the cases are cut for";
}

// Twenty-one writes of the new file in the standard run, cut into shares so
// that CTest runs them side by side.
constexpr int kWriteShares = 7;

std::vector<KillSet> AllKillSets() {
  std::vector<KillSet> sets;
  for (int shard = 0; shard < kWriteShares; ++shard)
    sets.push_back({"write", {"write"}, shard, kWriteShares});
  sets.push_back({"fsync", {"fsync", "fdatasync"}, 0, 1});
  sets.push_back({"link", kLinks, 0, 1});
  sets.push_back({"rename", kRenames, 0, 1});
  return sets;
}

INSTANTIATE_TEST_SUITE_P(Kalvor, CrashPoints, testing::ValuesIn(AllKillSets()),
                         [](const testing::TestParamInfo<KillSet>& param_info) {
                           const KillSet& set = param_info.param;
                           std::string name = set.label;
                           if (set.shards > 1) name += "_share" + std::to_string(set.shard + 1);
                           return name;
                         });

}  // namespace
