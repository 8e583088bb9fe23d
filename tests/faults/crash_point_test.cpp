// Kills the real binary at each call it makes on the new REDOVO.CNF, one run
// per call: every write of the file, each fsync, the link of the unnamed file
// and the rename over the old one. After each kill REDOVO.CNF must be exactly
// the old file (the kill came before the rename) or exactly the new one
// (after it), with nothing named like it left beside it.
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

// One call in strace's log.
struct TracedCall {
  std::string name;
  bool on_work_file = false;  // its descriptor is the work directory or a file in it
  bool killed = false;        // the call the run died in
};

std::vector<TracedCall> CallsInLog(const std::vector<std::string>& lines,
                                   const std::filesystem::path& work) {
  const std::string inside = "<" + std::filesystem::canonical(work).string();
  std::vector<TracedCall> calls;
  for (const std::string& line : lines) {
    std::size_t at = line.find_first_not_of("0123456789");
    if (at == std::string::npos) continue;
    at = line.find_first_not_of(' ', at);  // strace pads the process number
    if (at == std::string::npos) continue;
    if (line.compare(at, 3, "+++") == 0) {
      if (line.find("killed by SIGKILL") != std::string::npos && !calls.empty())
        calls.back().killed = true;
      continue;
    }
    const std::size_t open = line.find('(', at);
    if (open == std::string::npos) continue;
    TracedCall call;
    call.name = line.substr(at, open - at);
    if (call.name.empty() || call.name.find_first_of(" -") != std::string::npos) continue;
    const std::size_t first_end = line.find_first_of(",)", open);
    call.on_work_file = line.substr(open, first_end - open).find(inside) != std::string::npos;
    calls.push_back(call);
  }
  return calls;
}

// Where a kill is aimed: the nth call of that name in the run (strace's
// count), which is the kth of those on the new file.
struct KillPoint {
  std::string name;
  int nth = 0;
  int kth = 0;
  bool after_rename = false;  // the new file is in place by then
  // The new file has a name of its own by then: a kill may leave it.
  bool new_file_named = false;
};

// The kinds of call killed, and which share of them one case takes.
struct KillSet {
  const char* label;
  std::set<std::string> names;
  int shard;
  int shards;
};

std::string Describe(const KillPoint& point) {
  std::ostringstream text;
  text << "kill at " << point.name << " number " << point.nth << " (number " << point.kth
       << " on the new file)";
  return text.str();
}

void PrintTo(const KillSet& set, std::ostream* out) {
  *out << set.label << " share " << set.shard + 1 << " of " << set.shards;
}

// Between the link and the rename (or all along, for a named new file) the
// new file has a hidden name beside the target, and no call can close that
// gap. What a kill leaves there must be the new file or a beginning of it,
// never anything else, and the next complete run must clear it away while
// sparing the files of a process that still runs and any other name.
void ExpectLeftoverClearedByTheNextRun(FaultScene& scene, const std::string& strace,
                                       const std::string& golden) {
  std::vector<std::string> leftovers;
  for (const std::string& name : scene.work.Entries())
    if (name != "DBRIDGE.CFG" && name != "REDOVO.CNF") leftovers.push_back(name);
  ASSERT_LE(leftovers.size(), 1u);
  for (const std::string& name : leftovers) {
    SCOPED_TRACE("left behind: " + name);
    EXPECT_TRUE(name.starts_with(".REDOVO.CNF.") && name.ends_with(".tmp"));
    EXPECT_TRUE(golden.starts_with(scene.work.ReadFile(name)))
        << "it holds something other than the new file";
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
  std::vector<std::string> log;
  std::vector<TracedCall> calls;
  {
    FaultScene scene;
    PtyTerminal terminal;
    ASSERT_TRUE(StartTraced(terminal, scene, strace, {"-e", kTraced}));
    int answered = 0;
    ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
    ASSERT_TRUE(terminal.End().exited && terminal.End().exit_code == 0)
        << "the run without faults failed\n"
        << terminal.ScreenDump();
    ASSERT_EQ(scene.work.ReadFile("REDOVO.CNF"), golden);
    ASSERT_EQ(scene.work.Entries(), clean_entries);
    log = ReadLog(scene);
    calls = CallsInLog(log, scene.work.Path());
  }

  // Without a link the new file was named from the start (a file system
  // without unnamed files).
  bool linked = std::none_of(calls.begin(), calls.end(), [](const TracedCall& call) {
    return call.on_work_file && kLinks.contains(call.name);
  });
  std::vector<KillPoint> points;
  std::map<std::string, int> seen, on_file;
  bool renamed = false;
  for (const TracedCall& call : calls) {
    const int nth = ++seen[call.name];
    if (!call.on_work_file) continue;
    const int kth = ++on_file[call.name];
    if (set.names.contains(call.name))
      points.push_back({call.name, nth, kth, renamed, linked && !renamed});
    if (kLinks.contains(call.name)) linked = true;
    if (kRenames.contains(call.name)) renamed = true;
  }
  ASSERT_TRUE(renamed) << "the run without faults made no rename in the work directory\n"
                       << testing::PrintToString(log);
  if (points.empty()) {
    // Only the link is optional: a file system without unnamed files has none.
    ASSERT_EQ(set.names.count("write"), 0u) << "no write reached the new file";
    GTEST_SKIP() << "the run made no " << set.label << " here";
  }

  int taken = 0;
  for (std::size_t i = static_cast<std::size_t>(set.shard); i < points.size();
       i += static_cast<std::size_t>(set.shards)) {
    const KillPoint& point = points[i];
    SCOPED_TRACE(Describe(point));
    // A write of the terminal more or fewer than in the first run moves the
    // aim; the killed run's own log says where the wanted write was.
    int nth = point.nth;
    bool hit = false;
    for (int attempt = 0; attempt < 3 && !hit; ++attempt) {
      FaultScene scene;
      PtyTerminal terminal;
      ASSERT_TRUE(
          StartTraced(terminal, scene, strace,
                      {"-e", kTraced, "-e",
                       "inject=" + point.name + ":signal=KILL:when=" + std::to_string(nth)}));
      int answered = 0;
      ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
      EXPECT_EQ(terminal.End().signal, SIGKILL)
          << "the run was not killed; it ended with status " << terminal.End().exit_code;

      const std::vector<TracedCall> killed_calls = CallsInLog(ReadLog(scene), scene.work.Path());
      int count = 0, on_file_count = 0, wanted_at = 0;
      const TracedCall* killed = nullptr;
      for (const TracedCall& call : killed_calls) {
        if (call.name != point.name) continue;
        ++count;
        if (call.on_work_file && ++on_file_count == point.kth) wanted_at = count;
        if (call.killed) killed = &call;
      }
      ASSERT_NE(killed, nullptr) << "strace's log shows no kill";
      hit = killed->on_work_file && on_file_count == point.kth;

      // Whatever the call, the invariant holds.
      const bool expect_new = hit && point.after_rename;
      EXPECT_EQ(scene.work.ReadFile("REDOVO.CNF"), expect_new ? golden : kOldTarget)
          << (expect_new ? "the new file should be in place" : "the old file should be kept");
      if (hit && point.new_file_named) {
        ExpectLeftoverClearedByTheNextRun(scene, strace, golden);
      } else {
        EXPECT_EQ(scene.work.Entries(), clean_entries);
      }
      if (HasFailure()) return;
      if (!hit) nth = wanted_at != 0 ? wanted_at : nth + (point.kth - on_file_count);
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
