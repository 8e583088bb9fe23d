// Whole runs of the program on the fake platform, in a scratch directory:
// a table of configurations, answers and existing targets, each checked
// against its golden REDOVO.CNF byte for byte, with the exit status and
// what is left in the directory; then screen pictures at a few moments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "convert/program_flow.h"
#include "support/fake_platform.h"
#include "support/scratch_directory.h"
#include "support/screen_picture.h"
#include "support/scripted_operator.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRuns = fs::path(KALVOR_FIXTURES) / "runs";

// What the sysop had before the run; a stopped run must leave it as it is.
const std::string kOldTarget = "; the sysop's own REDOVO.CNF\r\nKEEP ME\r\n";

std::string Fixture(const char* config, const char* file) {
  return (kRuns / config / file).string();
}

const OperatorScript kBreak = {BreakArrival()};

// Any key turns a notes page, and everything typed ahead with it goes: the
// doubled "qq" would otherwise turn a second page.
const OperatorScript kNotes = {KeyArrival(kKeyF1), KeysArrival("qq"), KeyArrival(kKeyUp),
                               KeysArrival(" ")};

// The seven areas of runs/full: Enter, Enter, a lone blank, two blanks and
// 50, 20, Enter, 99.
const OperatorScript kFullAreas = Typed({"\r", "\r", " \r", "  50\r", "20\r", "\r", "99\r"});
const OperatorScript kFullAnswers = Typed({"\r", "10\r"}) + kFullAreas + kNotes;

struct RunCase {
  const char* label;
  const char* config;    // folder under runs/; null: no DBRIDGE.CFG
  const char* existing;  // spelling of a REDOVO.CNF already there, or null
  OperatorScript script;
  int status;
  const char* golden;  // expected target in the folder; null: the old one (or none) stays
  bool target_is_directory = false;
};

TEST(ProgramRun, WritesGoldenTargetOrLeavesTheOldOne) {
  const RunCase cases[] = {
      {"every keyword, origin kept", "full", nullptr, kFullAnswers, 0, "REDOVO.CNF"},
      {"origin replaced", "full", nullptr,
       Typed({"n\r", "Harbour Lights * Halifax\r", "10\r"}) + kFullAreas + kNotes, 0,
       "origin_replaced.CNF"},
      {"lines typed ahead answer the areas in turn", "full", nullptr,
       Typed({"\r", "10\r", "\r\r \r  50\r20\r\r99\r"}) + kNotes, 0, "REDOVO.CNF"},
      {"keys typed before the title and during the pauses are discarded", "full", nullptr,
       OperatorScript{During(0, "n\r"), During(100, "n\r"), During(600, "x\r")} + Typed({"\r"}) +
           OperatorScript{During(900, "77\r"), During(1400, "77\r")} + Typed({"10\r"}) +
           kFullAreas + kNotes,
       0, "REDOVO.CNF"},
      {"no keywords: empty level asked again", "none", nullptr,
       Typed({"\r", "\r", "20\r"}) + kNotes, 0, "REDOVO.CNF"},
      {"no OPERATOR NAME, a lone blank as level", "no_operator", nullptr,
       Typed({"y\r", " \r", "\r"}) + kNotes, 0, "REDOVO.CNF"},
      {"origin replaced by an empty line", "no_operator", nullptr,
       Typed({"no\r", "\r", " \r", "\r"}) + kNotes, 0, "empty_origin.CNF"},
      {"no SYSTEM NAME: no origin question", "no_system_name", nullptr,
       Typed({"30\r", "40\r"}) + kNotes, 0, "REDOVO.CNF"},
      {"no NETWORK MAIL PATH: no NetMail entry", "no_netmail", nullptr,
       Typed({"Y\r", "10\r", "\r", "\r"}) + kNotes, 0, "REDOVO.CNF"},
      {"overwrite accepted with y", "full", "REDOVO.CNF", Typed({"y\r"}) + kFullAnswers, 0,
       "REDOVO.CNF"},
      {"overwrite accepted with Y, its spelling kept", "full", "redovo.cnf",
       Typed({"Y\r"}) + kFullAnswers, 0, "REDOVO.CNF"},
      {"overwrite declined with Enter", "full", "REDOVO.CNF", Typed({"\r"}), 10, nullptr},
      {"overwrite declined with n", "full", "REDOVO.CNF", Typed({"n\r"}), 10, nullptr},
      {"overwrite declined with yes", "full", "REDOVO.CNF", Typed({"yes\r"}), 10, nullptr},
      {"overwrite declined with a blank and Y", "full", "REDOVO.CNF", Typed({" Y\r"}), 10, nullptr},
      {"DBRIDGE.CFG missing", nullptr, nullptr, {}, 10, nullptr},
      {"DBRIDGE.CFG missing, REDOVO.CNF there", nullptr, "REDOVO.CNF", {}, 10, nullptr},
      {"REDOVO.CNF a directory: access denied", "full", "REDOVO.CNF", {}, 5, nullptr, true},
      {"break at the overwrite question", "full", "REDOVO.CNF", kBreak, 255, nullptr},
      {"break at the origin question", "full", "REDOVO.CNF", Typed({"y\r"}) + kBreak, 255, nullptr},
      {"break at the new origin line", "full", "REDOVO.CNF", Typed({"y\r", "n\r", "Ne"}) + kBreak,
       255, nullptr},
      {"break at the default level", "full", "REDOVO.CNF", Typed({"y\r", "\r"}) + kBreak, 255,
       nullptr},
      {"break at the third area", "full", "REDOVO.CNF",
       Typed({"y\r", "\r", "10\r", "\r", "\r", "  5"}) + kBreak, 255, nullptr},
      {"break at the first notes page", "full", "REDOVO.CNF",
       Typed({"y\r", "\r", "10\r"}) + kFullAreas + kBreak, 255, nullptr},
      {"break at the last notes page", "full", "REDOVO.CNF",
       Typed({"y\r", "\r", "10\r"}) + kFullAreas + Typed({"a", "b", "c"}) + kBreak, 255, nullptr},
      {"terminated at an area prompt", "full", "REDOVO.CNF",
       Typed({"y\r", "\r", "10\r", "\r"}) + OperatorScript{SignalArrival(SIGTERM)}, 128 + SIGTERM,
       nullptr},
      // The pauses end at 750 and 1500 ms; the closing pause runs from there.
      {"hung up in the closing pause", "full", "REDOVO.CNF",
       Typed({"y\r"}) + kFullAnswers + OperatorScript{SignalArrival(SIGHUP, 2500)}, 128 + SIGHUP,
       nullptr},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory scratch{ScratchUse::Entered};
    std::set<std::string> expected_names;
    if (c.config != nullptr) {
      WriteFileBytes("DBRIDGE.CFG", ReadFileBytes(Fixture(c.config, "DBRIDGE.CFG")));
      expected_names.insert("DBRIDGE.CFG");
    }
    if (c.existing != nullptr) {
      if (c.target_is_directory) {
        ASSERT_EQ(mkdir(c.existing, 0777), 0);
      } else {
        WriteFileBytes(c.existing, kOldTarget);
      }
      expected_names.insert(c.existing);
    }
    // A new target is named in upper case; an old one keeps its own spelling.
    const std::string target = c.existing != nullptr ? c.existing : "REDOVO.CNF";
    if (c.golden != nullptr) expected_names.insert(target);

    FakePlatform fake;
    Play(fake, c.script);
    testing::internal::CaptureStdout();
    const int status = RunKalvor(fake);
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string& report = fake.shown_last_words;

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(fake.UndeliveredEvents(), 0u) << "answers left over: a question was not asked";
    EXPECT_EQ(fake.finishes, 1);
    const std::vector<std::string> names = ListDirectory();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected_names);
    if (c.golden != nullptr) {
      EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(Fixture(c.config, c.golden)));
    } else if (c.existing != nullptr && !c.target_is_directory) {
      EXPECT_EQ(ReadFileBytes(target), kOldTarget);
    }
    if (c.status == 5) {
      EXPECT_TRUE(std::regex_match(
          report, std::regex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
          << report;
    } else if (c.status == 0) {
      // A complete run says what it wrote: the golden's lines, and the echo
      // areas of the fixture, each on a line of its own there.
      const std::string golden = ReadFileBytes(Fixture(c.config, c.golden));
      const std::string config = "\n" + ReadFileBytes(Fixture(c.config, "DBRIDGE.CFG"));
      const auto count = [](const std::string& text, const std::string& part) {
        int found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1))
          ++found;
        return found;
      };
      const int areas = count(config, "\nECHO AREA");
      EXPECT_EQ(report, "");
      EXPECT_EQ(output, "REDOVO.CNF written: " + std::to_string(count(golden, "\r\n")) +
                            " lines, " + std::to_string(areas) +
                            (areas == 1 ? " echo area\n" : " echo areas\n"));
    } else {
      EXPECT_EQ(report, "");
    }
    if (c.status != 0) {
      EXPECT_EQ(output, "");
    }
    if (c.config == nullptr) {
      const std::string message = "Critical Error - DBRIDGE.CFG not in current directory!";
      EXPECT_EQ(fake.RowText(0), message + std::string(80 - message.size(), ' '));
      EXPECT_EQ(fake.Cursor(), (CellPosition{0, 1}));
    }
  }
}

// The fake with a copy of the screen at every wait for input: one per
// answer or notes page when each arrival is typed at its own prompt.
class RecordingPlatform : public FakePlatform {
 public:
  using FakePlatform::FakePlatform;
  std::vector<FakePlatform> waits;

  void WaitForInput() override {
    // A wait that ends at once (a key already queued) is no moment.
    if (!WaitEndsAtOnce()) waits.push_back(static_cast<const FakePlatform&>(*this));
    FakePlatform::WaitForInput();
  }
};

// The moments of a run of runs/full answered by kFullAnswers.
enum Moment : std::size_t {
  AtOrigin = 0,
  AtDefaultLevel = 1,
  AtFirstArea = 2,
  AtNotesPage1 = 9,
  AtNotesPage2 = 10,
  kMomentCount = 13,
};

int FullRun(RecordingPlatform& fake) {
  ScratchDirectory scratch{ScratchUse::Entered};
  WriteFileBytes("DBRIDGE.CFG", ReadFileBytes(Fixture("full", "DBRIDGE.CFG")));
  Play(fake, kFullAnswers);
  return RunKalvor(fake);
}

bool CursorVisible(const FakePlatform& fake) { return (fake.Shape().start & 0x20) == 0; }

TEST(ProgramRun, ScreenAtTheOriginQuestionAreaPromptAndNotes) {
  RecordingPlatform fake;
  ASSERT_EQ(FullRun(fake), 0);
  ASSERT_EQ(fake.waits.size(), std::size_t{kMomentCount});

  // The title box over a black screen, the origin question below it.
  const FakePlatform& origin = fake.waits[AtOrigin];
  EXPECT_EQ(ScreenPicture(origin, 8, 23, 9, 69),
            "                                                             \n"
            "          ╔═══════════════════════════════════════╗          \n"
            "          ║            KALVOR v. 1.0              ║          \n"
            "          ║                                       ║          \n"
            "          ║ Converts DBRIDGE.CFG into REDOVO.CNF  ║          \n"
            "          ║                                       ║          \n"
            "          ║   Ctrl-C quits, no file is changed    ║          \n"
            "          ║                                       ║          \n"
            "          ║                                       ║          \n"
            "          ╚═══════════════════════════════════════╝          \n"
            "                                                             \n"
            "                                                             \n"
            "┌───────────────────────────────────────────────────────────┐\n"
            "│NETMAIL Origin line will be :                              │\n"
            "│Harbour Lights BBS    -    Is this ok ?                    │\n"
            "└───────────────────────────────────────────────────────────┘\n");
  EXPECT_EQ(origin.Cursor(), (CellPosition{50, 22}));
  EXPECT_TRUE(CursorVisible(origin));
  EXPECT_EQ(origin.At(32, 10).attribute, 0x1C);  // the title in light red
  EXPECT_EQ(origin.At(21, 12).attribute, 0x1E);  // the other lines in yellow

  // Name and default stand out in yellow on red.
  const FakePlatform& area = fake.waits[AtFirstArea];
  EXPECT_EQ(ScreenPicture(area, 21, 23, 9, 69),
            "┌───────────────────────────────────────────────────────────┐\n"
            "│Echo Area | FIDONEWS | What security level <10> ?          │\n"
            "└───────────────────────────────────────────────────────────┘\n");
  struct Colour {
    int column;
    std::uint8_t attribute;
    const char* what;
  };
  for (const Colour& c : {Colour{10, 0x4F, "Echo Area"}, Colour{22, 0x4E, "the name"},
                          Colour{30, 0x4F, "the question"}, Colour{54, 0x4E, "the default"},
                          Colour{56, 0x4F, "the closing bracket"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(area.At(c.column, 22).attribute, c.attribute);
  }
  EXPECT_EQ(area.Cursor(), (CellPosition{60, 22}));

  const FakePlatform& notes = fake.waits[AtNotesPage2];
  EXPECT_EQ(ScreenPicture(notes, 5, 17, 6, 76),
            "┌─────────────────────────────────────────────────────────────────────┐\n"
            "│Here are a few points you should be aware of : <page 2 of 4>         │\n"
            "│                                                                     │\n"
            "│2. Security access to join <SYSOP> conferences has been set to 1000  │\n"
            "│   You may change it by editing the REDOVO.CNF file.                 │\n"
            "│3. The maximum allowable file size for an extract mail packet has    │\n"
            "│   been set to 750K. It may be increased to 9999K max.               │\n"
            "│4. Security level needed to ENTER a message has been set to 10,      │\n"
            "│   - the default echomail sec. level you specified.                  │\n"
            "│                                                                     │\n"
            "│                                                                     │\n"
            "│                           press any key                             │\n"
            "└─────────────────────────────────────────────────────────────────────┘\n");
  EXPECT_FALSE(CursorVisible(notes));

  // At the end only the title box is left, the cursor visible below it.
  EXPECT_EQ(ScreenPicture(fake, 8, 19, 18, 60),
            "                                           \n"
            " ╔═══════════════════════════════════════╗ \n"
            " ║            KALVOR v. 1.0              ║ \n"
            " ║                                       ║ \n"
            " ║ Converts DBRIDGE.CFG into REDOVO.CNF  ║ \n"
            " ║                                       ║ \n"
            " ║   Ctrl-C quits, no file is changed    ║ \n"
            " ║                                       ║ \n"
            " ║                                       ║ \n"
            " ╚═══════════════════════════════════════╝ \n"
            "                                           \n"
            "                                           \n");
  for (int row : {0, 5, 7, 20, 21, 22, 23, 24}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(fake.RowText(row), std::string(80, ' '));
  }
  EXPECT_EQ(fake.Cursor(), (CellPosition{0, 23}));
  EXPECT_TRUE(CursorVisible(fake));
}

TEST(ProgramRun, WindowColoursFollowTheDisplay) {
  struct Case {
    const char* label;
    std::uint8_t mode;
    std::uint8_t title, origin, level, area, heading, body, press_key;
  };
  const Case cases[] = {
      {"colour", 3, 0x1F, 0x71, 0x4F, 0x4F, 0x3F, 0x30, 0x37},
      // The notes body in light grey stays readable on black.
      {"grey", 2, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x07, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingPlatform fake(80, 25, c.mode);
    ASSERT_EQ(FullRun(fake), 0);
    ASSERT_EQ(fake.waits.size(), std::size_t{kMomentCount});
    EXPECT_EQ(fake.At(19, 9).attribute, c.title);
    EXPECT_EQ(fake.waits[AtOrigin].At(9, 20).attribute, c.origin);
    EXPECT_EQ(fake.waits[AtDefaultLevel].At(9, 21).attribute, c.level);
    EXPECT_EQ(fake.waits[AtDefaultLevel].At(10, 22).attribute, c.level);
    EXPECT_EQ(fake.waits[AtFirstArea].At(9, 21).attribute, c.area);
    const FakePlatform& page = fake.waits[AtNotesPage1];
    EXPECT_EQ(page.At(6, 5).attribute, c.heading);  // the frame
    EXPECT_EQ(page.At(7, 6).attribute, c.heading);  // the heading
    EXPECT_EQ(page.At(7, 8).attribute, c.body);     // "1. D'Bridge ..."
    EXPECT_EQ(page.At(7 + 27, 16).attribute, c.press_key);
  }
}

TEST(ProgramRun, BreakShowsCaretCAtTheCursor) {
  ScratchDirectory scratch{ScratchUse::Entered};
  WriteFileBytes("DBRIDGE.CFG", ReadFileBytes(Fixture("full", "DBRIDGE.CFG")));
  FakePlatform fake;
  Play(fake, Typed({"Harb"}) + kBreak);
  EXPECT_EQ(RunKalvor(fake), 255);
  // The origin window scrolled up by the line end after ^C.
  EXPECT_EQ(fake.RowText(21, 10, 59),
            "Harbour Lights BBS    -    Is this ok ? Harb^C" + std::string(13, ' '));
  EXPECT_EQ(fake.RowText(22, 10, 59), std::string(59, ' '));
  EXPECT_EQ(ListDirectory(), std::vector<std::string>{"DBRIDGE.CFG"});
}

}  // namespace
