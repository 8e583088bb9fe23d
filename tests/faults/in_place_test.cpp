// REDOVO.CNF where a new file renamed over it would be refused or would
// change it, run by the real kalvor as the sysop it belongs to or as another
// user: it is written in place. A whole run must end with status 0, the new
// content under every name, the same file (inode, mode, owner, group, links)
// and nothing beside it; a stop at the last notes page must leave it as it
// was. A target that a rename keeps as it was still gets a new file.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "faults/operator_run.h"

namespace {

// Ids that need no entry in /etc/passwd: the sysop who runs kalvor, and
// another user.
constexpr uid_t kSysop = 4242;
constexpr uid_t kOther = 4343;
// For chown: leave the owner or the group as it is.
constexpr uid_t kKept = static_cast<uid_t>(-1);

// Who owns a file or directory and its permissions; kKept leaves an id.
struct Owned {
  uid_t uid = kKept;
  gid_t gid = kKept;
  mode_t mode = 0;
};

constexpr Owned By(uid_t uid, gid_t gid, mode_t mode) { return {uid, gid, mode}; }
// Left to the test's own user, with this mode.
constexpr Owned Kept(mode_t mode) { return {kKept, kKept, mode}; }

// The sysop: uid and gid 4242. SetUserId: the sysop's effective ids, the
// other user's real id, as a set-user-id program runs.
enum class Runner { TestsOwnUser, Sysop, SetUserId };
enum class Names { One, Two };  // Two: REDOVO.LNK is a hard link of REDOVO.CNF
enum class End {
  InPlace,              // complete, the same file
  NewFile,              // complete, a new file renamed over it
  StoppedAtTheLastPage  // SIGTERM at the last notes page
};

struct InPlaceRow {
  const char* label;
  Runner runner;
  Owned directory;
  Owned target;
  Names names;
  End end;
};

void PrintTo(const InPlaceRow& row, std::ostream* out) { *out << row.label; }

class InPlace : public testing::TestWithParam<InPlaceRow> {};

// What the run must keep of the file.
struct FileIdentity {
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  nlink_t links = 0;
};

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_ino, status.st_mode & 07777, status.st_uid, status.st_gid,
                      status.st_nlink};
}

testing::AssertionResult Own(const std::filesystem::path& path, const Owned& owned) {
  if (chown(path.c_str(), owned.uid, owned.gid) != 0 || chmod(path.c_str(), owned.mode) != 0)
    return testing::AssertionFailure()
           << "cannot set the owner or mode of " << path << ": " << std::strerror(errno);
  return testing::AssertionSuccess();
}

TEST_P(InPlace, KeepsTheFileAndGivesEveryNameTheNewContent) {
  const InPlaceRow& row = GetParam();
  const bool gives_ids = row.runner != Runner::TestsOwnUser || row.directory.uid != kKept ||
                         row.target.uid != kKept || row.directory.gid != kKept ||
                         row.target.gid != kKept;
  if (gives_ids && geteuid() != 0)
    GTEST_SKIP() << "giving files to other users and running as one needs root";
#ifdef KALVOR_SANITIZED
  if (row.runner == Runner::SetUserId)
    GTEST_SKIP() << "LeakSanitizer cannot trace a process whose real and effective ids differ";
#endif
  const std::string golden = ReadFaultData("expected_REDOVO.CNF");
  const bool stopped = row.end == End::StoppedAtTheLastPage;

  ScratchDirectory work;
  const std::filesystem::path target = work.Path() / "REDOVO.CNF";
  work.WriteFile("DBRIDGE.CFG", ReadFaultData("DBRIDGE.CFG"));
  work.WriteFile("REDOVO.CNF", kOldTarget);
  ASSERT_EQ(chmod((work.Path() / "DBRIDGE.CFG").c_str(), 0644), 0);
  if (row.names == Names::Two) {
    ASSERT_EQ(link(target.c_str(), (work.Path() / "REDOVO.LNK").c_str()), 0);
  }
  ASSERT_TRUE(Own(target, row.target));
  ASSERT_TRUE(Own(work.Path(), row.directory));
  const std::vector<std::string> entries = work.Entries();
  const std::optional<FileIdentity> before = IdentityOf(target);
  ASSERT_TRUE(before);

  PtyOptions options;
  options.working_directory = work.Path();
  if (row.runner == Runner::Sysop) options.user = ChildUser{kSysop, kSysop, {}};
  if (row.runner == Runner::SetUserId) {
    options.user = ChildUser{kSysop, kSysop, {}};
    options.real_uid = kOther;
  }
  PtyTerminal terminal;
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
  if (stopped) {
    ASSERT_TRUE(AnswerUntilShown(terminal, kLastNotesPrompt));
    terminal.SendSignal(SIGTERM);
    ASSERT_TRUE(terminal.WaitForExit(kRunDeadline));
  } else {
    int answered = 0;
    ASSERT_TRUE(AnswerUntilTheEnd(terminal, answered));
  }

  EXPECT_TRUE(terminal.End().exited) << "killed by signal " << terminal.End().signal;
  EXPECT_EQ(terminal.End().exit_code, stopped ? 128 + SIGTERM : 0) << terminal.ScreenDump();
  const std::string& content = stopped ? kOldTarget : golden;
  EXPECT_EQ(work.ReadFile("REDOVO.CNF"), content);
  if (row.names == Names::Two) {
    EXPECT_EQ(work.ReadFile("REDOVO.LNK"), content) << "the second name";
  }
  EXPECT_EQ(work.Entries(), entries) << "a file was added or lost beside it";
  const std::optional<FileIdentity> after = IdentityOf(target);
  ASSERT_TRUE(after);
  const bool same_file = row.end != End::NewFile;
  EXPECT_EQ(after->inode == before->inode, same_file)
      << (same_file ? "it was replaced by another file" : "it was not replaced");
  EXPECT_EQ(after->mode, before->mode) << std::oct << "mode " << after->mode;
  EXPECT_EQ(after->uid, before->uid) << "owner";
  EXPECT_EQ(after->gid, before->gid) << "group";
  EXPECT_EQ(after->links, before->links) << "links";
}

const InPlaceRow kRows[] = {
    // The group may write it, the owner may not; the new file could not be
    // given to its owner.
    {"GroupWritableFileOfAnotherOwner", Runner::Sysop, By(kSysop, kSysop, 0755),
     By(kOther, kSysop, 0464), Names::One, End::InPlace},
    // A sticky directory refuses to let another user's file be renamed over.
    {"AnotherUsersFileInAStickyDirectory", Runner::Sysop, By(0, 0, 01777), By(kOther, kOther, 0666),
     Names::One, End::InPlace},
    // No new file can be made where the sysop may not write.
    {"DirectoryTheSysopMayNotWrite", Runner::Sysop, By(0, 0, 0555), By(0, 0, 0666), Names::One,
     End::InPlace},
    // The sysop's own directory, root's file: a new file would be the sysop's.
    {"RootsFileInTheSysopsDirectory", Runner::Sysop, By(kSysop, kSysop, 0755), By(0, 0, 0666),
     Names::One, End::InPlace},
    // A rename would give only one of the two names the new content.
    {"FileWithASecondName", Runner::TestsOwnUser, Kept(0700), Kept(0644), Names::Two, End::InPlace},
    // The file and the directory are the runner's: a new file replaces it.
    {"OwnFileInOwnDirectoryIsReplaced", Runner::TestsOwnUser, Kept(0700), Kept(0640), Names::One,
     End::NewFile},
    // A new file takes the set-id and sticky bits of the one it replaces.
    {"SetIdAndStickyBitsOfAReplacedFile", Runner::TestsOwnUser, Kept(0700), Kept(07755), Names::One,
     End::NewFile},
    // The same for a sysop who is not root, whose writes to the new file
    // clear the set-id bits it was given.
    {"SetIdBitsOfTheSysopsOwnReplacedFile", Runner::Sysop, By(kSysop, kSysop, 0755),
     By(kSysop, kSysop, 06750), Names::One, End::NewFile},
    {"SetIdBitsOfTheSysopsOwnFileWrittenInPlace", Runner::Sysop, By(kSysop, kSysop, 0755),
     By(kSysop, kSysop, 06750), Names::Two, End::InPlace},
    // Who may write the file and the directory is asked for the effective
    // ids: the real user may write neither.
    {"FileOnlyTheEffectiveUserMayWrite", Runner::SetUserId, By(0, 0, 0755),
     By(kSysop, kSysop, 0644), Names::One, End::InPlace},
    {"DirectoryOnlyTheEffectiveUserMayWrite", Runner::SetUserId, By(kSysop, kSysop, 0755),
     By(kSysop, kSysop, 0644), Names::One, End::NewFile},
    // Stopped before the close: the held content goes, nothing is written.
    {"SigtermAtTheLastNotesPage", Runner::TestsOwnUser, Kept(0700), Kept(0644), Names::Two,
     End::StoppedAtTheLastPage},
};

INSTANTIATE_TEST_SUITE_P(Kalvor, InPlace, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<InPlaceRow>& param_info) {
                           return std::string(param_info.param.label);
                         });

}  // namespace
