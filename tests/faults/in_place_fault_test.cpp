// Failures of the real kalvor while it writes REDOVO.CNF in place: a full
// ext2 disk (which cannot reserve room ahead), failures strace makes in the
// writes, the cut and the sync of the file itself, and another file put
// under its name by the owner of a directory the sysop may not write. Each
// must end with its status, the old content byte for byte under the name
// (or the other file untouched) and no copy of the old content left over.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "faults/operator_run.h"
#include "support/plain_run.h"

namespace {

// Ids that need no entry in /etc/passwd: the sysop who runs kalvor.
constexpr uid_t kSysop = 4242;

// The standard run's answers as --batch lines.
constexpr char kStandardAnswers[] = "y\nn\nHarbour Lights BBS - Halifax\n10\n\n20\n  50\n";

// Runs a shell command with its output kept out of the way, mkfs.ext2 and
// mount found where a path without the system's directories would miss
// them; true when it exited with 0.
bool Shell(const std::string& command) {
  const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" " + command + " >/dev/null 2>&1";
  const int status = std::system(line.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A small ext2 file system in an image file, loop-mounted while it lives.
class Ext2Mount {
 public:
  // Makes and mounts an image of kib KiB; why says what failed when Path()
  // is empty.
  Ext2Mount(const ScratchDirectory& holder, int kib, std::string& why) {
    const std::filesystem::path image = holder.Path() / "disk.img";
    const std::filesystem::path mount_point = holder.Path() / "mnt";
    std::error_code error;
    std::filesystem::create_directory(mount_point, error);
    if (!Shell("truncate -s " + std::to_string(kib) + "K " + Quoted(image)) ||
        !Shell("mkfs.ext2 -q -F " + Quoted(image))) {
      why = "mkfs.ext2 could not make an image (install e2fsprogs)";
      return;
    }
    if (!Shell("mount -o loop " + Quoted(image) + " " + Quoted(mount_point))) {
      why = "a loop mount is not possible here";
      return;
    }
    path_ = mount_point;
  }
  ~Ext2Mount() {
    if (!path_.empty()) umount2(path_.c_str(), MNT_DETACH);
  }
  Ext2Mount(const Ext2Mount&) = delete;
  Ext2Mount& operator=(const Ext2Mount&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A DBRIDGE.CFG of many echo areas: each is a short line in it and a long
// one in REDOVO.CNF.
std::string ManyAreas(int areas) {
  std::string text;
  for (int area = 1; area <= areas; ++area)
    text += "ECHO AREA " + std::to_string(area) + " A" + std::to_string(area) + " C:\\\r\n";
  return text;
}

// The names of the entries of a directory, sorted.
std::vector<std::string> Listing(const std::filesystem::path& directory) {
  return ListDirectory(directory.string());
}

ino_t InodeOf(const std::filesystem::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

enum class Runner { TestsOwnUser, Sysop };

// Where the run writes in place: a second name (the copy of the old
// content goes beside the file), or a directory the sysop may not write
// (the copy goes to the temporary directory).
struct FullDiskRow {
  const char* label;
  Runner runner;
};

TEST(InPlaceFaults, AFullExt2DiskKeepsTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "a loop mount and another user need root";
  const FullDiskRow rows[] = {
      {"a second name, the test's own user", Runner::TestsOwnUser},
      {"a directory the sysop may not write", Runner::Sysop},
  };
  // 45,000 areas: about 0.8 MB of DBRIDGE.CFG and 2.6 MB of REDOVO.CNF on a
  // 3 MB disk.
  const std::string source = ManyAreas(45000);
  const std::string program = RunnableByOthers(KALVOR_BINARY);
  ASSERT_FALSE(program.empty());
  std::size_t new_size = 0;
  {
    ScratchDirectory roomy;
    roomy.WriteFile("DBRIDGE.CFG", source);
    const PlainRun run = RunWithoutTerminal({program, "--batch"}, roomy.Path(), "10\n");
    ASSERT_TRUE(run.exited && run.exit_code == 0) << run.standard_error;
    new_size = roomy.ReadFile("REDOVO.CNF").size();
  }
  for (const FullDiskRow& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchDirectory holder;
    ASSERT_EQ(chmod(holder.Path().c_str(), 0755), 0);  // the sysop reaches the disk
    std::string why;
    const Ext2Mount disk(holder, 3072, why);
    if (disk.Path().empty()) GTEST_SKIP() << why;
    const std::filesystem::path& work = disk.Path();
    const std::filesystem::path target = work / "REDOVO.CNF";
    ASSERT_TRUE(std::filesystem::remove_all(work / "lost+found") > 0);
    WriteFileBytes((work / "DBRIDGE.CFG").string(), source);
    WriteFileBytes(target.string(), kOldTarget);
    ASSERT_EQ(chmod((work / "DBRIDGE.CFG").c_str(), 0644), 0);
    ScratchDirectory temporary;  // the run's $TMPDIR
    std::optional<ChildUser> user;
    if (row.runner == Runner::Sysop) {
      ASSERT_EQ(chmod(target.c_str(), 0666), 0);
      ASSERT_EQ(chmod(work.c_str(), 0555), 0);
      ASSERT_EQ(chown(temporary.Path().c_str(), kSysop, kSysop), 0);
      user = ChildUser{kSysop, kSysop, {}};
    } else {
      ASSERT_EQ(link(target.c_str(), (work / "REDOVO.LNK").c_str()), 0);
    }
    struct statvfs room {};
    ASSERT_EQ(statvfs(work.c_str(), &room), 0);
    ASSERT_GT(new_size, room.f_bfree * room.f_frsize) << "the disk has room for the new file";
    const std::vector<std::string> entries = Listing(work);
    const ino_t inode = InodeOf(target);

    const PlainRun run = RunWithoutTerminal({program, "--batch"}, work, "y\n10\n",
                                            {"TMPDIR=" + temporary.Path().string()}, user);
    ASSERT_EQ(chmod(work.c_str(), 0755), 0);
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, 101) << run.standard_error;
    EXPECT_EQ(run.standard_error,
              "kalvor: cannot write REDOVO.CNF: No space left on device (run-time error 101)\n");
    EXPECT_EQ(ReadFileBytes(target.string()), kOldTarget);
    EXPECT_EQ(InodeOf(target), inode) << "it was replaced by another file";
    EXPECT_EQ(Listing(work), entries) << "a file was added or lost beside it";
    EXPECT_EQ(temporary.Entries(), std::vector<std::string>{}) << "a copy was left over";
  }
}

// A failure strace makes in a call on REDOVO.CNF itself while it is written
// in place (it has a second name), from when on.
struct InjectedRow {
  const char* label;
  const char* call;
  const char* when;
  const char* error;
  bool long_old;  // the old content is longer than the new: its tail is cut
  int code;
  const char* reason;  // in the line on standard error
};

void PrintTo(const InjectedRow& row, std::ostream* out) { *out << row.label; }

class InPlaceInjected : public testing::TestWithParam<InjectedRow> {};

// Longer than expected_REDOVO.CNF.
std::string LongOldTarget() {
  std::string text;
  while (text.size() < 4000) text += "; a line of the old setup, longer than the new one\r\n";
  return text;
}

TEST_P(InPlaceInjected, PutTheOldContentBackOrSayWhereItIs) {
  const InjectedRow& row = GetParam();
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  const std::string old = row.long_old ? LongOldTarget() : kOldTarget;

  ScratchDirectory work;
  ScratchDirectory logs;
  work.WriteFile("DBRIDGE.CFG", ReadFaultData("DBRIDGE.CFG"));
  work.WriteFile("REDOVO.CNF", old);
  const std::filesystem::path directory = std::filesystem::canonical(work.Path());
  ASSERT_EQ(link((directory / "REDOVO.CNF").c_str(), (directory / "REDOVO.LNK").c_str()), 0);
  const std::string log = (logs.Path() / "strace.log").string();
  const PlainRun run = RunWithoutTerminal(
      {strace, "-f", "-qq", "-o", log, "-E", "ASAN_OPTIONS=detect_leaks=0", "-P",
       (directory / "REDOVO.CNF").string(), "-e",
       std::string("inject=") + row.call + ":error=" + row.error + ":when=" + row.when,
       KALVOR_BINARY, "--batch"},
      directory, kStandardAnswers);
  ASSERT_NE(ReadFileBytes(log).find("(INJECTED)"), std::string::npos)
      << "no call of " << row.call << " on REDOVO.CNF failed";

  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exit_code, row.code) << run.standard_error;
  const std::vector<std::string> kept = {"DBRIDGE.CFG", "REDOVO.CNF", "REDOVO.LNK"};
  if (row.code != 29) {
    EXPECT_EQ(run.standard_error, std::string("kalvor: cannot write REDOVO.CNF: ") + row.reason +
                                      " (run-time error " + std::to_string(row.code) + ")\n");
    EXPECT_EQ(work.ReadFile("REDOVO.CNF"), old);
    EXPECT_EQ(work.ReadFile("REDOVO.LNK"), old);
    EXPECT_EQ(work.Entries(), kept);
    return;
  }
  // Damaged: the line says so and names the copy, which holds the old
  // content, beside the file.
  std::vector<std::string> extra;
  for (const std::string& name : work.Entries()) {
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) extra.push_back(name);
  }
  ASSERT_EQ(extra.size(), 1u) << "no copy, or more than one, beside the file";
  EXPECT_TRUE(std::regex_match(extra[0], std::regex("\\.REDOVO\\.CNF\\.[A-Za-z0-9]{8}\\.old")))
      << extra[0];
  EXPECT_EQ(work.ReadFile(extra[0]), old);
  EXPECT_EQ(run.standard_error, std::string("kalvor: cannot write REDOVO.CNF: ") + row.reason +
                                    ", and putting its old content back failed too (" + row.reason +
                                    "): it is damaged; its old content is kept in " +
                                    (directory / extra[0]).string() + " (run-time error 29)\n");
  EXPECT_NE(work.ReadFile("REDOVO.CNF"), old) << "damaged, it says, yet whole";
  struct stat status {};
  ASSERT_EQ(stat((directory / extra[0]).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u) << "others may read the copy";
}

constexpr char kFull[] = "No space left on device";
constexpr char kFailed[] = "Input/output error";

const InjectedRow kInjectedRows[] = {
    // The new part beyond the old end is written first.
    {"DiskFullBeyondTheOldEnd", "pwrite64", "1", "ENOSPC", false, 101, kFull},
    {"DeviceFailureOverTheOldContent", "pwrite64", "2", "EIO", false, 162, kFailed},
    {"DeviceFailureOverALongerOldContent", "pwrite64", "1", "EIO", true, 162, kFailed},
    {"QuotaAtTheCutOfTheOldTail", "ftruncate", "1", "EDQUOT", true, 101, "Disk quota exceeded"},
    {"DeviceFailureAtTheCutOfTheOldTail", "ftruncate", "1", "EIO", true, 162, kFailed},
    {"DiskFullAtTheSync", "fsync", "1", "ENOSPC", false, 101, kFull},
    {"DeviceFailureAtTheSync", "fsync", "1", "EIO", false, 162, kFailed},
    // Every cut fails, the one that would put the old length back too.
    {"DamagedWhenTheOldContentCannotGoBack", "ftruncate", "1+", "EIO", true, 29, kFailed},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, InPlaceInjected, testing::ValuesIn(kInjectedRows),
                         [](const testing::TestParamInfo<InjectedRow>& param_info) {
                           return std::string(param_info.param.label);
                         });

// A kill while the new content goes over the old (the one window where the
// file can be left partial) leaves the synced copy of the old content
// beside it, under the name the README gives.
TEST(InPlaceFaults, AKillDuringTheWriteLeavesTheCopyOfTheOldContent) {
  std::string why;
  const std::string strace = UsableStrace(why);
  if (strace.empty()) GTEST_SKIP() << why;
  ScratchDirectory work;
  work.WriteFile("DBRIDGE.CFG", ReadFaultData("DBRIDGE.CFG"));
  work.WriteFile("REDOVO.CNF", kOldTarget);
  const std::filesystem::path directory = std::filesystem::canonical(work.Path());
  ASSERT_EQ(link((directory / "REDOVO.CNF").c_str(), (directory / "REDOVO.LNK").c_str()), 0);
  const PlainRun run =
      RunWithoutTerminal({strace, "-f", "-qq", "-o", "/dev/null", "-E",
                          "ASAN_OPTIONS=detect_leaks=0", "-P", (directory / "REDOVO.CNF").string(),
                          "-e", "inject=pwrite64:signal=SIGKILL:when=2", KALVOR_BINARY, "--batch"},
                         directory, kStandardAnswers);
  EXPECT_FALSE(run.exited && run.exit_code == 0) << "the run was not killed";
  std::vector<std::string> copies;
  for (const std::string& name : work.Entries()) {
    if (std::regex_match(name, std::regex("\\.REDOVO\\.CNF\\.[A-Za-z0-9]{8}\\.old")))
      copies.push_back(name);
  }
  ASSERT_EQ(copies.size(), 1u) << "no copy of the old content beside the file";
  EXPECT_EQ(work.ReadFile(copies[0]), kOldTarget);
}

// What the owner of the directory puts under the name once the writer is
// open, before the commit.
enum class Swap { LinkToTheSysopsFile, Fifo };

struct SwapRow {
  const char* label;
  Swap swap;
};

TEST(InPlaceFaults, ANameThatLeadsElsewhereAtTheCommitStopsWithFive) {
  if (geteuid() != 0) GTEST_SKIP() << "running as the sysop and swapping root's name need root";
  const SwapRow rows[] = {
      {"a symbolic link to a file of the sysop's", Swap::LinkToTheSysopsFile},
      {"a FIFO", Swap::Fifo},
  };
  const std::string private_text = "the sysop's own private file\n";
  for (const SwapRow& row : rows) {
    SCOPED_TRACE(row.label);
    FaultScene scene;
    const std::filesystem::path& work = scene.work.Path();
    const std::filesystem::path target = work / "REDOVO.CNF";
    ScratchDirectory own;  // the sysop's
    const std::filesystem::path victim = own.Path() / "private.txt";
    own.WriteFile("private.txt", private_text);
    ASSERT_EQ(chown(own.Path().c_str(), kSysop, kSysop), 0);
    ASSERT_EQ(chown(victim.c_str(), kSysop, kSysop), 0);
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(chmod((work / "DBRIDGE.CFG").c_str(), 0644), 0);
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(chmod(work.c_str(), 0555), 0);  // root's, and not the sysop's to write

    PtyOptions options;
    options.working_directory = work;
    options.user = ChildUser{kSysop, kSysop, {}};
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
    ASSERT_TRUE(AnswerUntilShown(terminal, kLastNotesPrompt));
    ASSERT_EQ(unlink(target.c_str()), 0);
    if (row.swap == Swap::Fifo) {
      ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
      ASSERT_EQ(chmod(target.c_str(), 0666), 0);  // the umask aside: the sysop may open it
    } else {
      ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
    }
    ASSERT_TRUE(terminal.Type(" "));
    ASSERT_TRUE(terminal.WaitForExit(kRunDeadline));
    ASSERT_EQ(chmod(work.c_str(), 0755), 0);

    EXPECT_TRUE(terminal.End().exited) << "killed by signal " << terminal.End().signal;
    EXPECT_EQ(terminal.End().exit_code, 5) << terminal.ScreenDump();
    EXPECT_EQ(ExplanationOnScreen(terminal, 5),
              "kalvor: cannot write REDOVO.CNF: another file has taken its name since it was "
              "opened (run-time error 5)");
    EXPECT_EQ(ReadFileBytes(victim.string()), private_text) << "the link's target was written";
    struct stat status {};
    ASSERT_EQ(lstat(target.c_str(), &status), 0);
    EXPECT_TRUE(row.swap == Swap::Fifo ? S_ISFIFO(status.st_mode) : S_ISLNK(status.st_mode))
        << "the name was changed again";
    EXPECT_EQ(scene.work.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
    EXPECT_EQ(own.Entries(), std::vector<std::string>{"private.txt"});
  }
}

}  // namespace
