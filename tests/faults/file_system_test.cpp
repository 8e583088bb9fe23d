// The real kalvor on file systems of the test's own, where the space, the
// inodes or the device of a file are what the run turns on: a target that
// cannot take all of the new content, two files of one inode number on two
// devices, and a shared sticky directory with no inode to spare.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "faults/operator_run.h"
#include "faults/own_file_system.h"
#include "support/run_table.h"

namespace {

constexpr uid_t kSysop = 4242;
constexpr uid_t kOther = 4343;

ino_t InodeOf(const std::filesystem::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

enum class Room { SizeLimit, FullDisk };

struct NoRoomRow {
  const char* label;
  Room room;
};

void PrintTo(const NoRoomRow& row, std::ostream* out) { *out << row.label; }

class NoRoomInPlace : public testing::TestWithParam<NoRoomRow> {};

// Enough echo areas for a new REDOVO.CNF of about 6 KiB.
constexpr int kAreas = 60;

std::string AreaName(int number) { return "AREA" + std::to_string(100 + number); }

std::string ManyAreaConfiguration() {
  std::string configuration =
      "OPERATOR NAME Ellen Marsh\r\nSYSTEM NAME Harbour Lights BBS\r\nNET    250\r\nNODE   61\r\n";
  for (int area = 1; area <= kAreas; ++area) {
    configuration += "ECHO AREA " + std::to_string(area) + " " + AreaName(area) + " C:\\DB\\" +
                     AreaName(area) + "\\\r\n";
  }
  return configuration;
}

// REDOVO.CNF has a second name, so it is written in place; its old content
// fills 4 KiB, and the new one (about 6 KiB) is more than the file may grow
// to: the first 4 KiB of it would fit where the old content is. The run
// stops with 101 and both names keep the old content byte for byte.
TEST_P(NoRoomInPlace, StopsWith101AndKeepsTheOldContent) {
  const NoRoomRow& row = GetParam();
  ScratchDirectory scratch;
  std::filesystem::path work = scratch.Path();
  std::optional<OwnFileSystem> disk;
  if (row.room == Room::FullDisk) {
    work /= "disk";
    std::filesystem::create_directory(work);
    disk.emplace(OwnFileSystem::Ext4Image(work, 512));
    if (!disk->Mounted()) GTEST_SKIP() << disk->Why();
  }
  const std::string old = kOldTarget + std::string(4096 - kOldTarget.size(), '#');
  WriteFileBytes((work / "DBRIDGE.CFG").string(), ManyAreaConfiguration());
  WriteFileBytes((work / "REDOVO.CNF").string(), old);
  ASSERT_EQ(link((work / "REDOVO.CNF").c_str(), (work / "REDOVO.LNK").c_str()), 0);
  if (row.room == Room::FullDisk) {
    FillWithFiles(work, 64 * 1024);
    ASSERT_GT(FillWithFiles(work, 1024), 0);
  }
  const std::vector<std::string> entries = ListDirectory(work.string());

  std::vector<std::string> area_prompts;
  for (int area = 1; area <= kAreas; ++area) {
    area_prompts.push_back("Echo Area | " + AreaName(area) + " |");
  }
  std::vector<RunStep> steps = {{"shall I overwrite it <y/N> ? ", "y\r"},
                                {"Is this ok ? ", "\r"},
                                {"Enter a DEFAULT echomail security level : ", "10\r"}};
  for (const std::string& prompt : area_prompts) steps.push_back({prompt.c_str(), "\r"});
  for (const NotesPrompt& page : kNotesPrompts) steps.push_back({page.text, " "});

  PtyOptions options;
  options.working_directory = work;
  PtyTerminal terminal;
  // 5,000 bytes: more than the old content, less than the new.
  const std::vector<std::string> argv =
      row.room == Room::SizeLimit
          ? std::vector<std::string>{"/usr/bin/prlimit", "--fsize=5000", KALVOR_BINARY}
          : std::vector<std::string>{KALVOR_BINARY};
  ASSERT_TRUE(terminal.Start(argv, options));
  ASSERT_TRUE(AnswerSteps(terminal, steps, kRunDeadline));
  ASSERT_TRUE(terminal.WaitForExit(kRunDeadline));
  EXPECT_TRUE(terminal.End().exited) << "killed by signal " << terminal.End().signal;
  EXPECT_EQ(terminal.End().exit_code, 101) << terminal.ScreenDump();
  EXPECT_TRUE(ReportOnScreen(terminal).starts_with("Runtime error 101 at "))
      << terminal.ScreenDump();
  EXPECT_EQ(ReadFileBytes((work / "REDOVO.CNF").string()), old);
  EXPECT_EQ(ReadFileBytes((work / "REDOVO.LNK").string()), old) << "the second name";
  EXPECT_EQ(ListDirectory(work.string()), entries);
}

const NoRoomRow kNoRoomRows[] = {
    {"FileSizeLimit", Room::SizeLimit},
    {"FullDisk", Room::FullDisk},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, NoRoomInPlace, testing::ValuesIn(kNoRoomRows),
                         [](const testing::TestParamInfo<NoRoomRow>& param_info) {
                           return std::string(param_info.param.label);
                         });

// Two fresh tmpfs mounts number their first files alike: DBRIDGE.CFG on
// one and the REDOVO.CNF a link leads to on the other share an inode
// number, yet are two files. The run asks and writes as for any target.
TEST(TwoFileSystems, FilesOfOneInodeNumberAreNotTheSameFile) {
  ScratchDirectory scratch;
  const std::filesystem::path work = scratch.Path() / "work";
  const std::filesystem::path elsewhere = scratch.Path() / "elsewhere";
  std::filesystem::create_directory(work);
  std::filesystem::create_directory(elsewhere);
  const OwnFileSystem first = OwnFileSystem::Tmpfs(work, "size=1m");
  if (!first.Mounted()) GTEST_SKIP() << first.Why();
  const OwnFileSystem second = OwnFileSystem::Tmpfs(elsewhere, "size=1m");
  ASSERT_TRUE(second.Mounted()) << second.Why();
  WriteFileBytes((work / "DBRIDGE.CFG").string(), ReadFaultData("DBRIDGE.CFG"));
  WriteFileBytes((elsewhere / "REDOVO.CNF").string(), kOldTarget);
  std::filesystem::create_symlink(elsewhere / "REDOVO.CNF", work / "REDOVO.CNF");
  if (InodeOf(work / "DBRIDGE.CFG") != InodeOf(elsewhere / "REDOVO.CNF"))
    GTEST_SKIP() << "this kernel numbers the files of two tmpfs mounts apart";

  PtyOptions options;
  options.working_directory = work;
  PtyTerminal terminal;
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
  int answered = 0;
  ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
  EXPECT_EQ(terminal.End().exit_code, 0) << terminal.ScreenDump();
  EXPECT_EQ(ReadFileBytes((elsewhere / "REDOVO.CNF").string()),
            ReadFaultData("expected_REDOVO.CNF"));
}

// In a shared sticky directory, another user's REDOVO.CNF (which the sysop
// may write) can be written only in place: no new file could be renamed
// over it. Where the file system has no inode left, a new file could not
// even be made, and the run still completes.
TEST(StickyDirectory, AnotherUsersTargetIsWrittenInPlaceWithoutAnInodeToSpare) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to other users and running as one needs root";
  ScratchDirectory scratch;
  ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
  const std::filesystem::path work = scratch.Path() / "shared";
  std::filesystem::create_directory(work);
  const OwnFileSystem shared = OwnFileSystem::Tmpfs(work, "size=1m,nr_inodes=64,mode=1777");
  if (!shared.Mounted()) GTEST_SKIP() << shared.Why();
  WriteFileBytes((work / "DBRIDGE.CFG").string(), ReadFaultData("DBRIDGE.CFG"));
  WriteFileBytes((work / "REDOVO.CNF").string(), kOldTarget);
  ASSERT_EQ(chown((work / "DBRIDGE.CFG").c_str(), kSysop, kSysop), 0);
  ASSERT_EQ(chmod((work / "DBRIDGE.CFG").c_str(), 0644), 0);
  ASSERT_EQ(chown((work / "REDOVO.CNF").c_str(), kOther, kOther), 0);
  ASSERT_EQ(chmod((work / "REDOVO.CNF").c_str(), 0666), 0);
  ASSERT_GT(FillWithFiles(work, 0), 0);
  const std::vector<std::string> entries = ListDirectory(work.string());
  const ino_t inode = InodeOf(work / "REDOVO.CNF");

  PtyOptions options;
  options.working_directory = work;
  options.user = ChildUser{kSysop, kSysop, {}};
  PtyTerminal terminal;
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
  int answered = 0;
  ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
  EXPECT_EQ(terminal.End().exit_code, 0) << terminal.ScreenDump();
  EXPECT_EQ(ReadFileBytes((work / "REDOVO.CNF").string()), ReadFaultData("expected_REDOVO.CNF"));
  EXPECT_EQ(InodeOf(work / "REDOVO.CNF"), inode) << "it was replaced by another file";
  EXPECT_EQ(ListDirectory(work.string()), entries);
}

}  // namespace
