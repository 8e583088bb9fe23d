// The D'Bridge scanner against small configuration files: the searches in
// the conversion's order with its rewinds, the shared NET/NODE/NODELIST
// pass, the value cuts of every keyword, and the end of the file.
#include "convert/dbridge_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/scratch_directory.h"
#include "text/program_stop.h"

namespace {

using Trace = std::vector<std::string>;

class ScannerTest : public ::testing::Test {
 protected:
  // A search loops until the end of the file: if the end were never seen,
  // the alarm ends the test process instead of leaving it spinning.
  void SetUp() override {
    StartTextLayer();
    alarm(60);
  }
  void TearDown() override {
    alarm(0);
    if (SourceFile.mode != FileMode::Closed) CloseFile(SourceFile);
    StartTextLayer();
  }

  // Puts a fixture in place as DBRIDGE.CFG (the scanner opens "Dbridge.cfg").
  void UseFixture(const std::string& name) {
    WriteFileBytes("DBRIDGE.CFG", ReadFileBytes(std::string(KALVOR_FIXTURES) + "/scanner/" + name));
  }

  ScratchDirectory dir_{ScratchUse::Entered};
};

std::string Found(KeywordNumber row) {
  return std::string(KeywordTable[row].keyword) + "=" + AsStd(ExtractValue(row));
}

void Search(Trace& trace, KeywordNumber row) {
  if (FindKeyword(row)) {
    trace.push_back(Found(row));
  } else {
    trace.push_back(std::string(KeywordTable[row].keyword) + "-");
  }
}

// The searches as the conversion makes them: each keyword once, rewinding
// where the table says, the echo areas to the end of the file.
Trace ScanLikeTheConversion() {
  Trace trace;
  OpenSource();
  Search(trace, OperatorNameKeyword);
  RewindSource();
  Search(trace, SystemNameKeyword);
  RewindSource();
  Search(trace, NetKeyword);
  Search(trace, NodeKeyword);
  Search(trace, NodelistKeyword);
  RewindSource();
  Search(trace, DiskBasedQueueKeyword);
  RewindSource();
  // Bounded, so an end that never comes fails the test instead of hanging it.
  bool at_end = false;
  for (int pass = 0; pass < 1000 && !at_end; ++pass) {
    if (FindKeyword(EchoAreaKeyword)) {
      const EchoAreaFields area = ExtractEchoArea();
      trace.push_back("ECHO AREA=" + AsStd(area.id) + "|" + AsStd(area.name) + "|" +
                      AsStd(area.path));
    }
    at_end = AtEnd(SourceFile);
    CheckIo();
  }
  EXPECT_TRUE(at_end) << "the echo area traversal never reached the end";
  RewindSource();
  Search(trace, NetworkMailPathKeyword);
  return trace;
}

TEST_F(ScannerTest, FixturesScannedInTheConversionsOrder) {
  struct Case {
    const char* fixture;
    Trace trace;
  };
  const Case cases[] = {
      {"sample.cfg",
       {"OPERATOR NAME=John Smith", "SYSTEM NAME= The Fido Corner  BBS", "NET=123", "NODE=45",
        "NODELIST=C:\\DB\\NODELIST", "DISK-BASED QUEUE=C:\\DB\\OUTBOUND",
        "ECHO AREA=1|FIDO-GENERAL|C:\\MAIL\\GENERAL",
        "ECHO AREA=2\tTAB|D:\\ECHO\\TAB\\|trailin",  // a tab is a word character
        "ECHO AREA=3|ONLYNAME|", "ECHO AREA=4|LAST|E:\\LAST",
        "NETWORK MAIL PATH=C:\\MAIL\\NETMAIL"}},
      {"shared_pass.cfg",
       {"OPERATOR NAME-", "SYSTEM NAME-", "NET=200",
        "NODE=ST C:\\FIRST\\",  // the NODELIST line below NET satisfies NODE
        "NODELIST=C:\\D",       // only the later line; no backslash, so a letter goes
        "DISK-BASED QUEUE-", "NETWORK MAIL PATH-"}},
      {"netmail_first.cfg",
       {"OPERATOR NAME= Longer Word",  // OPERATOR NAMES matches; the indented line does not
        "SYSTEM NAME-",                // two blanks inside never match
        "NET=K MAIL PATH  C:\\NM\\",   // the NETWORK MAIL PATH line above the net number
        "NODE=", "NODELIST=", "DISK-BASED QUEUE=", "NETWORK MAIL PATH=C:\\NM"}},
      {"last_line.cfg",
       {"OPERATOR NAME-", "SYSTEM NAME-", "NET=K MAIL PATH  C:\\NETMAIL\\", "NODE-", "NODELIST-",
        "DISK-BASED QUEUE-", "ECHO AREA=7|SEVEN|C:\\SEVEN",
        "ECHO AREA=8|EIGHT|C:\\EIGHT",  // the last line has no line end
        "NETWORK MAIL PATH=C:\\NETMAIL"}},
      {"ctrl_z.cfg",  // nothing after the Ctrl-Z is ever seen
       {"OPERATOR NAME=Before", "SYSTEM NAME-", "NET-", "NODE-", "NODELIST-", "DISK-BASED QUEUE-",
        "NETWORK MAIL PATH-"}},
      {"lf_only.cfg",  // as a Linux editor saves it: LF ends each line
       {"OPERATOR NAME=Unix Editor", "SYSTEM NAME-", "NET=9", "NODE-", "NODELIST-",
        "DISK-BASED QUEUE-", "NETWORK MAIL PATH-"}},
      {"empty.cfg",
       {"OPERATOR NAME-", "SYSTEM NAME-", "NET-", "NODE-", "NODELIST-", "DISK-BASED QUEUE-",
        "NETWORK MAIL PATH-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    UseFixture(c.fixture);
    EXPECT_EQ(ScanLikeTheConversion(), c.trace);
    EXPECT_EQ(PendingIoError, 0);
    CloseFile(SourceFile);
  }
}

TEST_F(ScannerTest, ValuesAreCutAsTheTableSays) {
  struct Case {
    const char* label;
    const char* line;
    KeywordNumber row;
    const char* value;
  };
  const Case cases[] = {
      {"lower case keyword, case of the value kept", "operator name John Smith",
       OperatorNameKeyword, "John Smith"},
      {"the whole rest keeps its blanks", "SYSTEM NAME   My  BBS  ", SystemNameKeyword,
       "  My  BBS  "},
      {"value begins in column 13", "SYSTEM NAMEXYZ", SystemNameKeyword, "YZ"},
      {"a line shorter than k", "NET 1", NetKeyword, ""},
      {"node in mixed case", "Node  45", NodeKeyword, "45"},
      {"first word, then its backslash", "NODELIST C:\\DB\\NODELIST\\ extra", NodelistKeyword,
       "C:\\DB\\NODELIST"},
      {"no trailing backslash: a letter goes", "NODELIST C:\\DB", NodelistKeyword, "C:\\D"},
      {"a tab inside the first word", "NODELIST C:\\DB\t\\x y", NodelistKeyword, "C:\\DB\t\\"},
      {"leading blanks before the word", "NODELIST    C:\\N\\", NodelistKeyword, "C:\\N"},
      {"only the keyword stays empty", "DISK-BASED QUEUE", DiskBasedQueueKeyword, ""},
      {"one character after the keyword", "DISK-BASED QUEUE  X", DiskBasedQueueKeyword, ""},
      {"the last of the whole rest goes", "NETWORK MAIL PATH  C:\\NET MAIL\\  ",
       NetworkMailPathKeyword, "C:\\NET MAIL\\ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFileBytes("DBRIDGE.CFG", std::string(c.line) + "\r\n");
    OpenSource();
    ASSERT_TRUE(FindKeyword(c.row));
    EXPECT_EQ(AsStd(ExtractValue(c.row)), c.value);
    EXPECT_EQ(AsStd(CurrentLine), c.value);  // edited in place
    CloseFile(SourceFile);
  }
}

TEST_F(ScannerTest, EchoAreaWordsComeFromOneRemainder) {
  struct Case {
    const char* line;
    const char* id;
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"ECHO AREA 1 FIDO C:\\F\\", "1", "FIDO", "C:\\F"},
      {"ECHO AREA1 FIDO C:\\F\\", "1", "FIDO", "C:\\F"},  // exactly the keyword is removed
      {"Echo Area  12   NAME   PATH", "12", "NAME", "PAT"},
      {"ECHO AREA 5 ONLY", "5", "ONLY", ""},
      {"ECHO AREA 9 A B C D", "9", "A", ""},
      {"ECHO AREA", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFileBytes("DBRIDGE.CFG", std::string(c.line));
    OpenSource();
    ASSERT_TRUE(FindKeyword(EchoAreaKeyword));
    const EchoAreaFields area = ExtractEchoArea();
    EXPECT_EQ(AsStd(area.id), c.id);
    EXPECT_EQ(AsStd(area.name), c.name);
    EXPECT_EQ(AsStd(area.path), c.path);
    CloseFile(SourceFile);
  }
}

TEST_F(ScannerTest, ASearchAtTheEndReadsOneEmptyLine) {
  UseFixture("shared_pass.cfg");
  OpenSource();
  EXPECT_FALSE(FindKeyword(ToShortString("ECHO AREA")));
  EXPECT_EQ(AsStd(CurrentLine), "NODELIST C:\\DB");  // the last line read
  EXPECT_EQ(AsStd(KeyPrefix), "NODELIST ");
  EXPECT_TRUE(AtEnd(SourceFile));
  EXPECT_FALSE(FindKeyword(NodeKeyword));
  EXPECT_EQ(AsStd(CurrentLine), "");
  EXPECT_EQ(AsStd(KeyPrefix), "");
  // A rewind starts at the first line again.
  RewindSource();
  ASSERT_TRUE(FindKeyword(NodeKeyword));
  EXPECT_EQ(AsStd(CurrentLine), "NODE  99");
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(ScannerTest, FailuresStopAtTheScannersOwnPlace) {
  UseFixture("sample.cfg");
  StopRecord record = RunUntilStop([] {
    OpenSource();
    unlink("DBRIDGE.CFG");
    RewindSource();
  });
  EXPECT_TRUE(record.runtime_error);
  EXPECT_EQ(record.exit_code, 2);
  EXPECT_EQ(record.place.file_number, SourceFileNumber("dbridge_scanner.cpp"));

  record = RunUntilStop([] {
    AssignFile(SourceFile, ToShortString("Dbridge.cfg"));
    FindKeyword(NetKeyword);  // not open: 104 at the read's check
  });
  EXPECT_EQ(record.error_code, 104);
  EXPECT_EQ(record.place.file_number, SourceFileNumber("dbridge_scanner.cpp"));
}

}  // namespace
