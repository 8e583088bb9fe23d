// The system calls of a key echoed at a prompt: the counter read on logs
// made by hand, then the real binary under strace, which must wait, read and
// write once for each key.
#include <gtest/gtest.h>

#include <string>

#include "support/pty_terminal.h"
#include "support/system_call_log.h"

namespace {

struct CountCase {
  const char* name;
  const char* log;
  const char* keys;
  int calls;  // -1: no count, a problem instead
  const char* by_name;
};

std::string Names(const EchoCallCount& count) {
  std::string names;
  for (const auto& [name, calls] : count.by_name) names += name + "=" + std::to_string(calls) + " ";
  return names;
}

constexpr CountCase kCountCases[] = {
    {"three calls a key",
     "7  write(1, \"\\33[2J\", 4) = 4\n"
     "7  poll([{fd=0, events=POLLIN}], 1, -1) = 1\n"
     "7  read(0, \"a\", 256) = 1\n"
     "7  write(1, \"a\", 1) = 1\n"
     "7  poll([{fd=0, events=POLLIN}], 1, -1) = 1\n"
     "7  read(0, \"b\", 256) = 1\n"
     "7  write(1, \"b\", 1) = 1\n"
     "7  poll([{fd=0, events=POLLIN}], 1, -1) = 1\n",
     "ab", 3, "poll=1 read=1 write=1 "},
    {"signals and exits are no calls",
     "7  write(1, \"a\", 1) = 1\n"
     "7  --- SIGWINCH {si_signo=SIGWINCH} ---\n"
     "7  poll([{fd=0, events=POLLIN}], 1, -1) = ? ERESTART_RESTARTBLOCK\n"
     "7  read(0, \"b\", 256) = 1\n"
     "7  write(1, \"b\", 1) = 1\n"
     "7  +++ exited with 0 +++\n",
     "ab", 3, "poll=1 read=1 write=1 "},
    {"a log without process ids",
     "write(1, \"x\", 1) = 1\nread(0, \"y\", 256) = 1\nwrite(1, \"y\", 1) = 1\n", "xy", 2,
     "read=1 write=1 "},
    {"the calls of several keys summed",
     "write(1, \"a\", 1) = 1\nread(0, \"b\", 256) = 1\nwrite(1, \"b\", 1) = 1\n"
     "read(3, 0x1, 64) = -1 EAGAIN\nread(0, \"c\", 256) = 1\nwrite(1, \"c\", 1) = 1\n",
     "abc", 5, "read=3 write=2 "},
    {"an echo with more than the key is not the key's echo",
     "write(1, \"a\", 1) = 1\nread(0, \"b\", 256) = 1\nwrite(1, \"\\33[Hb\", 4) = 4\n", "ab", -1,
     ""},
    {"a write elsewhere is no echo", "write(1, \"a\", 1) = 1\nwrite(2, \"b\", 1) = 1\n", "ab", -1,
     ""},
    {"echoes out of order", "write(1, \"b\", 1) = 1\nwrite(1, \"a\", 1) = 1\n", "ab", -1, ""},
};

TEST(EchoSystemCalls, CountsTheCallsBetweenEchoes) {
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(c.name);
    const EchoCallCount count = CountEchoCalls(c.log, c.keys);
    if (c.calls < 0) {
      EXPECT_FALSE(count.problem.empty());
      EXPECT_EQ(count.keys, 0);
      continue;
    }
    EXPECT_EQ(count.problem, "");
    EXPECT_EQ(count.keys, static_cast<int>(std::string(c.keys).size()) - 1);
    EXPECT_EQ(count.calls, c.calls);
    EXPECT_EQ(Names(count), c.by_name);
  }
}

// Waiting for a key costs one poll, taking it one read and echoing it one
// write: no look at the terminal before the wait, none at the wake-up pipe
// without a signal.
TEST(EchoSystemCalls, AKeyEchoedAtAPromptCostsAWaitAReadAndAWrite) {
#ifdef KALVOR_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime makes system calls of its own";
#endif
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  const EchoCallCount count = MeasureEchoCalls(KALVOR_BINARY, strace, "kalvor");
  ASSERT_EQ(count.problem, "");
  EXPECT_EQ(count.keys, 5);
  EXPECT_LE(count.calls, 3 * count.keys) << Names(count);
  EXPECT_EQ(count.by_name.count("write") ? count.by_name.at("write") : 0, count.keys)
      << Names(count);
  // DBRIDGE.CFG and REDOVO.CNF are stored in capitals: every lookup of them
  // by another spelling finds them without listing the directory. The one
  // listing is the writer's look for temporaries that a killed run left.
  EXPECT_EQ(count.run.directory_scans, 1);
}

TEST(EchoSystemCalls, TalliesAWholeLog) {
  const SystemCallTally tally = TallyCalls(
      "7  openat(AT_FDCWD, \".\", O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_DIRECTORY) = 6\n"
      "7  getdents64(6, 0x1 /* 4 entries */, 32768) = 112\n"
      "7  getdents64(6, 0x1 /* 0 entries */, 32768) = 0\n"
      "7  write(4, \"; REDOVO\"..., 128) = 128\n"
      "7  write(1, \"a\", 1) = 1\n"
      "7  write(2, \"kalvor: \", 8) = 8\n"
      "7  write(12, \"x\", 1) = 1\n"
      "7  --- SIGTERM {si_signo=SIGTERM} ---\n"
      "7  +++ exited with 143 +++\n");
  EXPECT_EQ(tally.calls, 7);
  EXPECT_EQ(tally.Of("write"), 4);
  EXPECT_EQ(tally.Of("getdents64"), 2);
  EXPECT_EQ(tally.Of("poll"), 0);
  EXPECT_EQ(tally.directory_scans, 1);
  EXPECT_EQ(tally.file_writes, 2);
}

}  // namespace
