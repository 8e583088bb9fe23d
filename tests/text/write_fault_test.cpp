// Failures while the target is written, made from outside without mocks:
// strace makes write, fsync or rename fail, and a 64 KiB tmpfs in a private
// mount namespace fills up. Each must end with the report and its status,
// the old target byte for byte as it was, and no new file left behind, a
// target written in place too.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/linux_extras.h"
#include "support/scratch_directory.h"

namespace {

using Names = std::vector<std::string>;

struct Outcome {
  int status = -1;  // exit status, or -1 when it did not exit
  std::string output;
};

// Runs argv with standard output captured and standard error kept, and
// waits for it.
Outcome RunCommand(const std::vector<std::string>& argv) {
  Outcome outcome;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return outcome;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  char chunk[512];
  ssize_t count;
  while ((count = read(pipe_ends[0], chunk, sizeof chunk)) > 0) outcome.output.append(chunk, count);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

bool Works(const std::vector<std::string>& argv) {
  Outcome outcome = RunCommand(argv);
  return outcome.status == 0;
}

const std::string OldTarget = "; the configuration that works\r\nold\r\n";

void ExpectFailedCleanly(const Outcome& outcome, int code) {
  char expected[32];
  std::snprintf(expected, sizeof expected, "Runtime error %03d at ", code);
  EXPECT_EQ(outcome.status, code);
  EXPECT_TRUE(std::regex_match(
      outcome.output, std::regex(std::string(expected) + "[0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << outcome.output;
}

TEST(WriteFaults, InjectedSystemCallFailuresKeepTheOldTarget) {
  if (!Works({"strace", "-o", "/dev/null", "true"})) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  struct Case {
    const char* label;
    const char* inject;
    const char* temporaries;
    int code;
  };
  const Case cases[] = {
      {"disk full at the third write", "write:error=ENOSPC:when=3", "unnamed", 101},
      {"disk full, named new file", "write:error=ENOSPC:when=3", "named", 101},
      {"short write", "write:retval=5:when=2", "unnamed", 101},
      {"fsync fails", "fsync:error=EIO:when=1", "unnamed", 162},
      {"fsync fails, named new file", "fsync:error=EIO:when=1", "named", 162},
      {"rename refused", "/^rename:error=EACCES", "unnamed", 5},
      {"rename refused, named new file", "/^rename:error=EACCES", "named", 5},
      {"link of the unnamed file refused", "linkat:error=EIO", "unnamed", 162},
  };
  bool left_out = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Without unnamed files "unnamed" runs the named path, which makes no link.
    if (std::string_view(c.inject).starts_with("linkat") && !UnnamedNewFilesBuilt) {
      left_out = true;
      continue;
    }
    ScratchDirectory dir{ScratchUse::Entered};
    WriteFileBytes("redovo.cnf", OldTarget);
    // LeakSanitizer cannot work under ptrace: a sanitizer build's probe
    // would fail for that alone.
    const Outcome outcome =
        RunCommand({"strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                    "-e", std::string("inject=") + c.inject, KALVOR_WRITE_PROBE, "Redovo.CNF",
                    "100", c.temporaries});
    ExpectFailedCleanly(outcome, c.code);
    EXPECT_EQ(ReadFileBytes("redovo.cnf"), OldTarget);
    EXPECT_EQ(ListDirectory(), Names{"redovo.cnf"});
  }
  if (left_out) GTEST_SKIP() << "the link's row: " << NoUnnamedNewFiles;
}

// A target with a second name is written over in place at the close: a
// failure there stops with its code and the old content put back, the
// aside copy of it gone.
TEST(WriteFaults, InjectedFailuresOfTheInPlaceCopyStopWithTheirCode) {
  if (!Works({"strace", "-o", "/dev/null", "true"})) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  // Longer than the 6,400 bytes the probe writes, so that its tail is cut.
  std::string long_old;
  for (int i = 0; i < 200; ++i) long_old += "; an old line of the old configuration\r\n";
  struct Case {
    const char* label;
    const char* inject;
    const std::string& old;
    int code;
  };
  // The target is written with pwrite alone, the aside copy with write.
  const Case cases[] = {
      {"disk full beyond the old end", "pwrite64:error=ENOSPC:when=1", OldTarget, 101},
      {"5 bytes taken beyond the old end", "pwrite64:retval=5:when=1", OldTarget, 101},
      {"disk full over the old content", "pwrite64:error=ENOSPC:when=2", OldTarget, 101},
      {"device failure over the old content", "pwrite64:error=EIO:when=1", long_old, 162},
      {"the cut of the old tail fails", "ftruncate:error=EIO:when=1", long_old, 162},
      {"no copy can be kept, beside or in /tmp", "write:error=ENOSPC:when=1..2", OldTarget, 101},
      {"every fsync fails", "fsync:error=EIO", OldTarget, 162},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory dir{ScratchUse::Entered};
    WriteFileBytes("redovo.cnf", c.old);
    ASSERT_EQ(link("redovo.cnf", "second.cnf"), 0);
    const Outcome outcome = RunCommand(
        {"strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
         std::string("inject=") + c.inject, KALVOR_WRITE_PROBE, "Redovo.CNF", "100"});
    ExpectFailedCleanly(outcome, c.code);
    EXPECT_EQ(ReadFileBytes("redovo.cnf"), c.old);
    EXPECT_EQ(ReadFileBytes("second.cnf"), c.old);
    EXPECT_EQ(ListDirectory(), (Names{"redovo.cnf", "second.cnf"}));
  }
}

TEST(WriteFaults, WithoutFaultsTheProbeReplacesTheTarget) {
  // The fault cases above are only worth something if the same run succeeds
  // when nothing is injected.
  ScratchDirectory dir{ScratchUse::Entered};
  WriteFileBytes("redovo.cnf", OldTarget);
  const Outcome outcome = RunCommand({KALVOR_WRITE_PROBE, "Redovo.CNF", "100"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(ReadFileBytes("redovo.cnf").size(), 6400u);
  EXPECT_EQ(ListDirectory(), Names{"redovo.cnf"});
}

TEST(WriteFaults, ADiskWithRoomForOneCopyKeepsTheOldTarget) {
  // Without root, a user namespace (-r) still allows a private mount.
  std::vector<std::string> unshare = {"unshare", "-m", "--propagation", "private"};
  if (geteuid() != 0) unshare.push_back("-r");
  std::vector<std::string> probe_unshare = unshare;
  probe_unshare.push_back("true");
  if (!Works(probe_unshare)) {
    GTEST_SKIP() << "unshare -m is not permitted here (needs root or user namespaces)";
  }
  // 40 KiB old target on a 64 KiB tmpfs: the 38 KiB new one cannot fit
  // beside it. The mount lives only in the private namespace.
  // Written in place (the target has a second name), the old file is
  // overwritten only once the room for all of the new one is reserved.
  struct Case {
    const char* label;
    const char* temporaries;
    const char* setup;  // shell lines that leave too little room for the new file
    const char* files;  // what ls -A lists afterwards
  };
  const Case cases[] = {
      {"unnamed new file", "unnamed",
       "head -c 40960 /dev/zero | tr '\\0' 'o' > REDOVO.CNF || exit 202\n", "REDOVO.CNF "},
      {"named new file", "named",
       "head -c 40960 /dev/zero | tr '\\0' 'o' > REDOVO.CNF || exit 202\n", "REDOVO.CNF "},
      {"written in place", "unnamed",
       "head -c 4096 /dev/zero | tr '\\0' 'o' > REDOVO.CNF || exit 202\n"
       "ln REDOVO.CNF SECOND.CNF || exit 202\n"
       "head -c 40960 /dev/zero > FILLER || exit 202\n",
       "FILLER REDOVO.CNF SECOND.CNF "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory dir{ScratchUse::Entered};
    const std::string script = std::string(
                                   "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 200\n"
                                   "cd \"$1\" || exit 201\n") +
                               c.setup +
                               "size=$(wc -c < REDOVO.CNF)\n"
                               "\"$2\" Redovo.CNF 600 \"$3\"; status=$?\n"
                               "echo \"files:$(ls -A | tr '\\n' ' ')\"\n"
                               "echo \"old:$(tr -d o < REDOVO.CNF | wc -c) $(wc -c < REDOVO.CNF) "
                               "$size\"\n"
                               "exit $status\n";
    std::vector<std::string> command = unshare;
    command.insert(command.end(),
                   {"sh", "-c", script, "sh", dir.Path(), KALVOR_WRITE_PROBE, c.temporaries});
    const Outcome outcome = RunCommand(command);
    if (outcome.status == 200) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    EXPECT_EQ(outcome.status, 101) << outcome.output;
    const std::size_t report_end = outcome.output.find("\r\n");
    ASSERT_NE(report_end, std::string::npos) << outcome.output;
    ExpectFailedCleanly({101, outcome.output.substr(0, report_end + 2)}, 101);
    EXPECT_NE(outcome.output.find(std::string("files:") + c.files + "\n"), std::string::npos)
        << outcome.output;
    // Nothing but the old bytes, as many as before.
    const std::size_t old_at = outcome.output.find("old:0 ");
    ASSERT_NE(old_at, std::string::npos) << outcome.output;
    std::istringstream sizes(outcome.output.substr(old_at + 6));
    long now = -1, before = -2;
    sizes >> now >> before;
    EXPECT_EQ(now, before) << outcome.output;
  }
}

}  // namespace
