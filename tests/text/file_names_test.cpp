// Case-blind name resolution and the file-existence test against real
// entries of every kind in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/scratch_directory.h"
#include "text/disk_file.h"
#include "text/text_file.h"

namespace {

// Exercises FileExists, ResolveFileName and SameFile on entries made afresh for each test. The
// tests use relative names, so they depend on the scratch directory being the current one.
// StartTextLayer runs before and after each test, because PendingIoError is state shared by the
// whole layer: the tests set it, call a function and then read what was left. The expected results
// need a file system that tells upper and lower case apart.
class FileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { StartTextLayer(); }
  void TearDown() override { StartTextLayer(); }
  ScratchDirectory dir_{ScratchUse::Entered};
};

TEST_F(FileNamesTest, FileExistsOnlyForRegularFiles) {
  WriteFileBytes("redovo.cnf", "x");
  WriteFileBytes("readonly.cfg", "x");
  chmod("readonly.cfg", 0444);
  WriteFileBytes(".hidden", "x");
  WriteFileBytes("empty", "");
  // The table asks for this as Dbridge.cfg, so the name does match an entry and the false answer
  // comes from its kind.
  mkdir("DBRIDGE.CFG", 0755);
  mkfifo("pipe", 0644);
  symlink("redovo.cnf", "good-link");
  symlink("nothing-here", "dangling-link");
  symlink("DBRIDGE.CFG", "dir-link");
  struct Case {
    const char* label;
    // A std::string, since one row holds a NUL: 10 characters, the NUL and an x make 12. Cut at
    // the NUL, the name would be redovo.cnf, which exists.
    std::string name;
    bool present;
  };
  const Case cases[] = {
      {"empty name", "", false},
      {"the exact name", "redovo.cnf", true},
      {"differs in case only", "REDOVO.cnf", true},
      {"a read-only file", "READONLY.CFG", true},
      {"a hidden file", ".hidden", true},
      {"an empty file", "empty", true},
      {"a directory", "Dbridge.cfg", false},
      {"a FIFO", "pipe", false},
      {"a link to a file", "GOOD-LINK", true},
      {"a link to nothing", "dangling-link", false},
      {"a link to a directory", "dir-link", false},
      {"a device", "/dev/null", false},
      {"missing", "missing.cfg", false},
      {"a name with NUL", std::string("redovo.cnf\0x", 12), false},
      {"through a file", "redovo.cnf/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FileExists(ToShortString(c.name)), c.present);
    // A false answer is a result and not a failure, so even the missing names leave no code
    // behind.
    EXPECT_EQ(PendingIoError, 0);
  }
}

TEST_F(FileNamesTest, FileExistsTakesAPendingCodeOnlyWhenTheQuerySucceeds) {
  WriteFileBytes("present", "x");
  PendingIoError = 7;
  EXPECT_FALSE(FileExists(ToShortString("missing")));
  EXPECT_EQ(PendingIoError, 7);  // a failed query leaves it
  // The file is there, but the 7 still pending turns the answer to false. The call resets the code
  // to 0, so the same question asked again gives true.
  EXPECT_FALSE(FileExists(ToShortString("present")));
  EXPECT_EQ(PendingIoError, 0);  // taken
  EXPECT_TRUE(FileExists(ToShortString("present")));
}

TEST_F(FileNamesTest, ResolveFileNamePrefersTheExactSpellingThenByteOrder) {
  // Capitals come before small letters in byte order, so these sort as ABC, aBc, abc. Abc matches
  // all three but equals none, and ABC is chosen.
  WriteFileBytes("abc", "");
  WriteFileBytes("ABC", "");
  WriteFileBytes("aBc", "");
  mkdir("sub", 0755);
  WriteFileBytes("sub/File.TXT", "");
  struct Case {
    const char* label;
    const char* name;
    const char* path;
  };
  // A name without a match comes back as it was given. The 0x82 literals are split because b and c
  // are hex digits and would otherwise join the escape.
  const Case cases[] = {
      {"exact spelling wins", "abc", "abc"},
      {"exact spelling wins over an earlier one", "aBc", "aBc"},
      {"no exact match: first in byte order", "Abc", "ABC"},
      {"no match at all", "other.txt", "other.txt"},
      {"inside a directory", "sub/file.txt", "sub/File.TXT"},
      {"letters only fold: 0x82 is no 0x90",
       "\x82"
       "bc",
       "\x82"
       "bc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ResolveFileName(ToShortString(c.name)), c.path);
  }
}

// Of the spellings that match a name without regard to case, the one in
// capitals is the first in byte order: found by its name alone, it needs no
// listing, so it resolves even in a directory that may be searched but not
// listed, where another spelling is a lookup failure.
TEST_F(FileNamesTest, TheSpellingInCapitalsNeedsNoListing) {
  if (geteuid() == 0) GTEST_SKIP() << "root lists a directory without read permission";
  mkdir("searchable", 0755);
  WriteFileBytes("searchable/DBRIDGE.CFG", "");
  WriteFileBytes("searchable/Redovo.cnf", "");
  WriteFileBytes("searchable/a1b", "");
  // Mode 0311 leaves the owner write and search permission but no read: a known name can be looked
  // up, while listing the directory is refused.
  chmod("searchable", 0311);
  struct Case {
    const char* label;
    const char* name;
    const char* path;
    bool exists;
    std::uint16_t error;
  };
  // For A1B the name is already in capitals and only a1b exists. The direct lookup fails, the
  // listing is refused, and the result is code 5 with the name unchanged.
  const Case cases[] = {
      {"the exact spelling", "searchable/Redovo.cnf", "searchable/Redovo.cnf", true, 0},
      {"the spelling in capitals", "searchable/Dbridge.cfg", "searchable/DBRIDGE.CFG", true, 0},
      {"capitals with a digit", "searchable/A1B", "searchable/A1B", false, 5},
      {"another spelling needs the listing", "searchable/REDOVO.cnf", "searchable/REDOVO.cnf",
       false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PendingIoError = 0;
    EXPECT_EQ(ResolveFileName(ToShortString(c.name)), c.path);
    EXPECT_EQ(PendingIoError, c.error);
    // Cleared between the two calls, because FileExists would otherwise take the code
    // ResolveFileName left and answer false for that reason.
    PendingIoError = 0;
    EXPECT_EQ(FileExists(ToShortString(c.name)), c.exists);
    EXPECT_EQ(PendingIoError, c.error);
    PendingIoError = 0;
  }
  // Read permission comes back because emptying the directory takes a listing. The loop uses
  // EXPECT and not ASSERT, so a failed row still reaches this line.
  chmod("searchable", 0755);
}

TEST_F(FileNamesTest, SameFileResolvesBothNamesWithoutRegardToCase) {
  WriteFileBytes("dbridge.cfg", "x");
  WriteFileBytes("Other.CNF", "x");
  // A hard link: two unlike names for one file, so comparing the resolved names would not be
  // enough.
  link("dbridge.cfg", "redovo.cnf");
  mkdir("sub", 0755);
  WriteFileBytes("sub/Redovo.Cnf", "x");
  symlink("../dbridge.cfg", "sub/link.cfg");
  struct Case {
    const char* label;
    const char* first;
    const char* second;
    bool same;
  };
  // The directory part is taken as written: SUB/LINK.CFG finds nothing, while sub/LINK.CFG finds
  // link.cfg and follows it back to dbridge.cfg.
  const Case cases[] = {
      {"both found by the one listing", "Dbridge.cfg", "REDOVO.cnf", true},
      {"two files", "Dbridge.cfg", "OTHER.cnf", false},
      {"one name absent", "Dbridge.cfg", "missing.cnf", false},
      {"the same name twice", "DBRIDGE.CFG", "dbridge.CFG", true},
      {"in two directories", "Dbridge.cfg", "SUB/LINK.CFG", false},
      {"through a link in another directory", "Dbridge.cfg", "sub/LINK.CFG", true},
      {"another file in another directory", "REDOVO.cnf", "sub/REDOVO.cnf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SameFile(ToShortString(c.first), ToShortString(c.second)), c.same);
    EXPECT_EQ(PendingIoError, 0);
  }
}

}  // namespace
