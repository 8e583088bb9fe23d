// The built kalvor binary in a pseudo-terminal, driven like an operator:
// wait until a prompt shows, then type. Each test is one run; the program's
// pauses are real here, so CTest runs them side by side.
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#include "convert/notes_pages.h"
#include "e2e_support.h"
#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::seconds;

// Generous: the runs share a busy machine, sometimes under sanitizers.
constexpr seconds kPromptDeadline(30);

constexpr CellColour kWhite{false, 15};    // PC 15, bright white
constexpr CellColour kLightRed{false, 9};  // PC 12
constexpr CellColour kBlue{false, 4};      // PC 1
constexpr CellColour kRed{false, 1};       // PC 4
constexpr CellColour kCyan{false, 6};      // PC 3
constexpr CellColour kBlack{false, 0};     // PC 0

// text filled with blanks to width, as an entry's name column is.
std::string PadRightText(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

void StartKalvor(PtyTerminal& terminal, const ScratchDirectory& directory) {
  PtyOptions options;
  options.working_directory = directory.Path();
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
}

void ExpectLook(const PtyTerminal& terminal, int column, int row, CellColour foreground,
                CellColour background) {
  SCOPED_TRACE("cell at column " + std::to_string(column) + ", row " + std::to_string(row));
  const CellLook look = terminal.LookAt(column, row);
  EXPECT_EQ(look.foreground, foreground);
  EXPECT_EQ(look.background, background);
}

// A blank cell's foreground cannot be seen, so a renderer may leave it as it
// likes; only its background is checked.
void ExpectBackground(const PtyTerminal& terminal, int column, int row, CellColour background) {
  SCOPED_TRACE("blank cell at column " + std::to_string(column) + ", row " + std::to_string(row));
  EXPECT_EQ(terminal.Text(row, column, column), " ");
  EXPECT_EQ(terminal.LookAt(column, row).background, background);
}

// The title box: double frame at columns 20 to 60, rows 10 to 18, white on
// blue, the title centred in light red.
void ExpectTitleBox(const PtyTerminal& terminal) {
  EXPECT_EQ(terminal.Text(10, 20, 60), "\u2554" + Repeat("\u2550", 39) + "\u2557");
  EXPECT_EQ(terminal.Text(14, 20, 20), "\u2551");
  EXPECT_EQ(terminal.Text(14, 60, 60), "\u2551");
  EXPECT_EQ(terminal.Text(18, 20, 20), "\u255a");
  EXPECT_EQ(terminal.Text(18, 60, 60), "\u255d");
  EXPECT_EQ(terminal.Text(11, 21, 59),
            std::string(12, ' ') + "KALVOR v. 1.0" + std::string(14, ' '));
  for (const auto& [column, row] : {std::pair{20, 10}, {60, 18}, {40, 18}, {20, 14}, {60, 11}})
    ExpectLook(terminal, column, row, kWhite, kBlue);
  ExpectLook(terminal, 33, 11, kLightRed, kBlue);  // the "K" of the title
  ExpectBackground(terminal, 30, 16, kBlue);
}

TEST(KalvorRun, OperatorConvertsAConfiguration) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  PtyTerminal terminal;
  StartKalvor(terminal, directory);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(terminal.WaitForText("Is this ok ? ", kPromptDeadline));
  EXPECT_EQ(terminal.NumberedRows(), ReadData("full_run/screens/origin_prompt.txt"));
  EXPECT_EQ(terminal.CursorRow(), 23);
  EXPECT_EQ(terminal.CursorColumn(), 11 + 40);  // after the question's trailing blank
  ExpectTitleBox(terminal);
  ExpectLook(terminal, 10, 21, kBlue, {false, 7});  // blue on light grey
  EXPECT_TRUE(terminal.CursorVisible());
  ASSERT_TRUE(terminal.Type("n\r"));
  ASSERT_TRUE(terminal.WaitForText("Enter the new ORIGIN line :", kPromptDeadline));
  ASSERT_TRUE(terminal.Type("Harbour Lights BBS - Halifax\r"));

  ASSERT_TRUE(terminal.WaitForText("Enter a DEFAULT echomail security level : ", kPromptDeadline));
  // The origin window is gone and the level window stands at rows 22 to 24.
  EXPECT_EQ(terminal.TrimmedRow(21), "");
  EXPECT_EQ(terminal.Text(22, 10, 10), "\u250c");
  EXPECT_EQ(terminal.Text(24, 70, 70), "\u2518");
  for (const auto& [column, row] : {std::pair{10, 22}, {70, 24}, {40, 22}, {11, 23}})
    ExpectLook(terminal, column, row, kWhite, kRed);
  ExpectBackground(terminal, 69, 23, kRed);
  ExpectTitleBox(terminal);
  // Enter alone is refused by asking again (were it taken, the area prompts
  // below would offer an empty default).
  ASSERT_TRUE(terminal.Type("\r"));
  ASSERT_TRUE(terminal.Type("10\r"));

  struct Area {
    const char* name;
    const char* answer;
  };
  const Area areas[] = {{"FIDONEWS", "\r"}, {"TECHTALK", "20\r"}, {"CHESS", "  50\r"}};
  for (const Area& area : areas) {
    SCOPED_TRACE(area.name);
    const std::string prompt =
        std::string("Echo Area | ") + area.name + " | What security level <10> ? ";
    ASSERT_TRUE(terminal.WaitForText(prompt, kPromptDeadline));
    const int name_column = 11 + 12;
    ExpectLook(terminal, 11, 23, kWhite, kRed);
    ExpectLook(terminal, name_column, 23, {false, 11}, kRed);  // the name in yellow
    ASSERT_TRUE(terminal.Type(area.answer));
  }

  for (std::size_t page = 1; page <= kNotesPageCount; ++page) {
    SCOPED_TRACE("notes page " + std::to_string(page));
    ASSERT_TRUE(terminal.WaitForText(NotesPromptOf(page).text, kPromptDeadline));
    if (page == 2) {
      EXPECT_EQ(terminal.NumberedRows(), ReadData("full_run/screens/notes_page_2.txt"));
      ExpectLook(terminal, 7, 6, kWhite, kCyan);
      ExpectLook(terminal, 8, 7, kWhite, kCyan);        // the heading
      ExpectLook(terminal, 8, 9, kBlack, kCyan);        // a body line
      ExpectLook(terminal, 35, 17, {false, 7}, kCyan);  // "press any key"
      EXPECT_FALSE(terminal.CursorVisible());
    }
    // An arrow key turns the page as well as a letter does.
    ASSERT_TRUE(terminal.Type(page == 3 ? "\x1b[B" : " "));
  }

  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_TRUE(terminal.End().exited);
  EXPECT_EQ(terminal.End().exit_code, 0);
  EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), ReadData("full_run/expected_REDOVO.CNF"));
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));

  EXPECT_EQ(terminal.NumberedRows(), ReadData("full_run/screens/last.txt"));
  ExpectTitleBox(terminal);
  // The line that says what was written stands below the picture, and the
  // shell's prompt goes below it.
  EXPECT_EQ(terminal.CursorColumn(), 1);
  EXPECT_EQ(terminal.CursorRow(), 25);
  ExpectTerminalPutBack(terminal);
}

// A DBRIDGE.CFG saved by a Linux editor, with LF alone after each line,
// reads as its CR LF twin: every question is asked and the same file written.
TEST(KalvorRun, LineEndsOfLinuxAndDosGiveTheSameTarget) {
  const std::string dos = ReadData("full_run/DBRIDGE.CFG");
  ASSERT_NE(dos.find("\r\n"), std::string::npos);
  std::string linux_lines;
  for (const char byte : dos)
    if (byte != '\r') linux_lines += byte;
  const auto run = ThenNotesPages({
      {"Is this ok ? ", "\r"},
      {"Enter a DEFAULT echomail security level : ", "10\r"},
      {"Echo Area | FIDONEWS |", "\r"},
      {"Echo Area | TECHTALK |", "20\r"},
      {"Echo Area | CHESS |", "\r"},
  });
  std::vector<std::string> targets;
  for (const std::string& configuration : {dos, linux_lines}) {
    SCOPED_TRACE(&configuration == &dos ? "CR LF" : "LF");
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", configuration);
    PtyTerminal terminal;
    StartKalvor(terminal, directory);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AnswerSteps(terminal, run, kPromptDeadline));
    ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
    EXPECT_EQ(terminal.End().exit_code, 0);
    EXPECT_EQ(terminal.TrimmedRow(24), "REDOVO.CNF written: 69 lines, 3 echo areas");
    targets.push_back(directory.ReadFile("REDOVO.CNF"));
  }
  EXPECT_EQ(targets[0], targets[1]);
}

// The area prompt shows a name whole wherever the prompt, four typed
// characters and the cursor fit in the window's row; only a longer name is
// cut, keeping both its ends, so that names sharing a start stay apart, and
// the default level stands while two cells are left for the name.
// REDOVO.CNF keeps every name whole.
TEST(KalvorRun, AreaPromptsShowWholeNamesWhereTheyFit) {
  struct Area {
    const char* tag;
    const char* shown;
  };
  struct Case {
    const char* label;
    const char* level;
    std::vector<Area> areas;
  };
  const Case cases[] = {
      {"at <100>",
       "100",
       {{"FIDONEWS", "FIDONEWS"},
        {"DOS_HELP", "DOS_HELP"},
        {"HAM_RADIO", "HAM_RADIO"},
        {"ATLANTIC_FISHING", "ATLAN~SHING"},
        {"ATLANTIC_WEATHER", "ATLAN~ATHER"},
        {"INTERNATIONAL_AMATEUR_RADIO_NET", "INTER~O_NET"}}},
      {"a 12-character default", "123456789012", {{"AB", "AB"}, {"CHESS", "C~"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory directory;
    std::string configuration = "SYSTEM NAME Harbour Lights BBS\r\n";
    for (std::size_t i = 0; i < c.areas.size(); ++i) {
      configuration += "ECHO AREA " + std::to_string(i + 1) + " " + c.areas[i].tag + " C:\\DB\\A" +
                       std::to_string(i + 1) + "\\\r\n";
    }
    directory.WriteFile("DBRIDGE.CFG", configuration);
    PtyTerminal terminal;
    StartKalvor(terminal, directory);
    if (HasFatalFailure()) return;
    const std::string level_keys = std::string(c.level) + "\r";
    const RunStep run[] = {
        {"Is this ok ? ", "\r"},
        {"Enter a DEFAULT echomail security level : ", level_keys.c_str()},
    };
    ASSERT_TRUE(AnswerSteps(terminal, run, kPromptDeadline));
    for (const Area& area : c.areas) {
      SCOPED_TRACE(area.tag);
      const std::string prompt =
          std::string("Echo Area | ") + area.shown + " | What security level <" + c.level + "> ? ";
      ASSERT_TRUE(terminal.WaitForText(prompt, kPromptDeadline)) << terminal.ScreenDump();
      // Four typed characters and the cursor still fit on the prompt's row.
      ASSERT_TRUE(terminal.Type("5555"));
      ASSERT_TRUE(terminal.WaitForText(prompt + "5555", kPromptDeadline)) << terminal.ScreenDump();
      EXPECT_EQ(terminal.CursorRow(), 23);
      EXPECT_EQ(terminal.Text(23, 11, 10 + static_cast<int>(prompt.size()) + 4), prompt + "5555");
      ASSERT_TRUE(terminal.Type("\x08\x08\x08\x08\r"));
    }
    // A long level wraps page 2's line, which scrolls its heading away: the
    // pages are told by their bodies.
    const RunStep notes[] = {{"1. D'Bridge DOES NOT", " "},
                             {"2. Security access", " "},
                             {"5. The number of months", " "},
                             {"I hope this utility", " "}};
    ASSERT_TRUE(AnswerSteps(terminal, notes, kPromptDeadline));
    ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
    EXPECT_EQ(terminal.End().exit_code, 0);
    const std::string written = directory.ReadFile("REDOVO.CNF");
    for (const Area& area : c.areas) {
      EXPECT_NE(written.find(PadRightText(area.tag, 15) + "      <" + c.level + ">\r\n"),
                std::string::npos)
          << area.tag << " in\n"
          << written;
    }
  }
}

// The area window is open, empty, from item (G) on, so a failure while the
// fixed items after it are written is reported in it, over the title. A
// file size limit of 1 KiB makes the write of item (M) fail here.
TEST(KalvorRun, AFailureAfterItemGIsReportedInTheAreaWindow) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", "OPERATOR NAME " + std::string(150, 'J') +
                                         "\r\nECHO AREA 1 FIDONEWS C:\\DB\\F\\\r\n");
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  ASSERT_TRUE(
      terminal.Start({"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\"", KALVOR_BINARY}, options));
  ASSERT_TRUE(terminal.WaitForText("Enter a DEFAULT echomail security level : ", kPromptDeadline));
  ASSERT_TRUE(terminal.Type("10\r"));
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_EQ(terminal.End().exit_code, 101);
  // The line below the picture, where the standard-error line went, may have
  // moved the picture up by a row.
  int row = 1;
  while (row < terminal.Rows() && terminal.Text(row, 11, 24) != "Runtime error ") ++row;
  ASSERT_GT(row, 1) << terminal.ScreenDump();
  ASSERT_LT(row, terminal.Rows()) << terminal.ScreenDump();
  EXPECT_TRUE(std::regex_match(terminal.Text(row, 11, 69),
                               std::regex("Runtime error 101 at 001F:00[0-9A-F]{2}\\. *")))
      << terminal.ScreenDump();
  EXPECT_EQ(terminal.Text(row - 1, 10, 70), "\u250c" + Repeat("\u2500", 59) + "\u2510")
      << terminal.ScreenDump();
  EXPECT_EQ(terminal.Text(row, 10, 10), "\u2502");
  EXPECT_EQ(terminal.Text(row, 70, 70), "\u2502");
  EXPECT_EQ(terminal.Text(row + 1, 10, 70), "\u2514" + Repeat("\u2500", 59) + "\u2518");
  ExpectBackground(terminal, 69, row, kRed);
}

// Every cell's text and look, row by row, so that two pictures compare whole;
// of a blank only the background shows.
std::string TextAndLooks(const PtyTerminal& terminal) {
  std::ostringstream out;
  auto colour = [](const CellColour& c) { return c.is_default ? -1 : c.index; };
  for (int row = 1; row <= terminal.Rows(); ++row) {
    out << row << ":" << terminal.Row(row) << "\n";
    for (int column = 1; column <= terminal.Columns(); ++column) {
      const CellLook look = terminal.LookAt(column, row);
      if (terminal.Text(row, column, column) != " ") {
        out << colour(look.foreground) << (look.bold ? "b" : "") << "/";
      }
      out << colour(look.background) << " ";
    }
    out << "\n";
  }
  return out.str();
}

// The terminal shrinks below 80 x 24 at a prompt: a notice on its first row
// takes the picture's place and nothing scrolls; grown back, the picture is
// as it was. Keys typed while the notice shows wait, and once the picture is
// back they answer the question it shows; the run ends as any other.
TEST(KalvorRun, ShrunkTerminalShowsANoticeUntilItGrowsBack) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  PtyTerminal terminal;
  StartKalvor(terminal, directory);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(terminal.WaitForText("Is this ok ? ", kPromptDeadline));
  const std::string picture = TextAndLooks(terminal);
  const int cursor_column = terminal.CursorColumn();
  const int cursor_row = terminal.CursorRow();
  const std::string notice = "KALVOR needs a terminal of at least 80 x 24; this one is 70 x 20";

  auto shrink = [&] {
    ASSERT_TRUE(terminal.Resize(70, 20));
    // The emulator's own resize may push lines off; the program must not.
    const int scrolls = terminal.Scrolls();
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.TrimmedRow(1) == notice; },
                                   "the notice on row 1", kPromptDeadline));
    for (int row = 2; row <= 20; ++row) EXPECT_EQ(terminal.TrimmedRow(row), "") << row;
    EXPECT_EQ(terminal.Scrolls(), scrolls) << "the program made the terminal scroll";
  };

  shrink();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(terminal.Resize(80, 25));
  ASSERT_TRUE(terminal.WaitUntil([&] { return TextAndLooks(terminal) == picture; },
                                 "the picture as before the shrink", kPromptDeadline));
  EXPECT_EQ(terminal.CursorColumn(), cursor_column);
  EXPECT_EQ(terminal.CursorRow(), cursor_row);
  EXPECT_TRUE(terminal.CursorVisible());

  shrink();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(terminal.Type("n\r"));
  ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.UnreadInput() == 0; },
                                 "the keys read by the program", kPromptDeadline));
  EXPECT_EQ(terminal.TrimmedRow(1), notice);
  const std::size_t grown_at = terminal.Transcript().size();
  ASSERT_TRUE(terminal.Resize(80, 25));
  ASSERT_TRUE(terminal.WaitForText("Enter the new ORIGIN line :", kPromptDeadline));
  // The repaint showed the question before the waiting keys answered it.
  // Only the text up to its mark is looked for: the blank after it goes out
  // as a blank repeated, or as an erase where the terminal has no repeat.
  const std::string& sent = terminal.Transcript();
  EXPECT_LT(sent.find("Is this ok ?", grown_at), sent.find("Enter the new ORIGIN line", grown_at))
      << "the question was not drawn again before the keys typed blind answered it";

  const auto run = ThenNotesPages({
      {"Enter the new ORIGIN line :", "Harbour Lights BBS - Halifax\r"},
      {"Enter a DEFAULT echomail security level : ", "\r10\r"},
      {"Echo Area | FIDONEWS |", "\r"},
      {"Echo Area | TECHTALK |", "20\r"},
      {"Echo Area | CHESS |", "  50\r"},
  });
  ASSERT_TRUE(AnswerSteps(terminal, run, kPromptDeadline));
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_TRUE(terminal.End().exited);
  EXPECT_EQ(terminal.End().exit_code, 0);
  EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), ReadData("full_run/expected_REDOVO.CNF"));
  EXPECT_EQ(terminal.NumberedRows(), ReadData("full_run/screens/last.txt"));
  ExpectTerminalPutBack(terminal);
}

TEST(KalvorRun, RefusalsEndWithStatusTen) {
  struct Case {
    const char* label;
    bool with_configuration;
    const char* old_target;  // null: none
    const char* wait_for;
    const char* answer;  // typed once wait_for shows; null: nothing
  };
  const Case cases[] = {
      {"configuration missing", false, nullptr,
       "Critical Error - DBRIDGE.CFG not in current directory!", nullptr},
      {"overwrite declined", true, "old target\r\n",
       "REDOVO.CNF already exists... shall I overwrite it <y/N> ? ", "n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory directory;
    if (c.with_configuration) directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
    if (c.old_target != nullptr) directory.WriteFile("redovo.cnf", c.old_target);
    const std::vector<std::string> entries_before = directory.Entries();
    PtyTerminal terminal;
    StartKalvor(terminal, directory);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(terminal.WaitForText(c.wait_for, kPromptDeadline));
    EXPECT_EQ(terminal.Row(1).find(c.wait_for), 0u) << terminal.ScreenDump();
    if (c.answer != nullptr) {
      ASSERT_TRUE(terminal.Type(c.answer));
    }
    ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
    EXPECT_TRUE(terminal.End().exited);
    EXPECT_EQ(terminal.End().exit_code, 10);
    EXPECT_EQ(directory.Entries(), entries_before);
    if (c.old_target != nullptr) {
      EXPECT_EQ(directory.ReadFile("redovo.cnf"), c.old_target);
    }
    ExpectTerminalPutBack(terminal);
  }
}

// A target that cannot be written (a directory of that name) stops the run
// with the report, written after the terminal is put back.
TEST(KalvorRun, UnwritableTargetGivesRuntimeErrorFive) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  std::filesystem::create_directory(directory.Path() / "REDOVO.CNF");
  PtyTerminal terminal;
  StartKalvor(terminal, directory);
  if (HasFatalFailure()) return;
  const std::regex report("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_TRUE(terminal.End().exited);
  EXPECT_EQ(terminal.End().exit_code, 5);
  bool reported = false;
  for (int row = 1; row <= terminal.Rows(); ++row)
    reported = reported || std::regex_search(terminal.Row(row), report);
  EXPECT_TRUE(reported) << terminal.ScreenDump();
  // The report follows the last picture and the default colours; after it
  // come only the cursor's move to column 1 below the picture and the plain
  // explanation, from standard error.
  const std::string& bytes = terminal.Transcript();
  const size_t at = bytes.rfind("Runtime error 005 at ");
  ASSERT_NE(at, std::string::npos);
  const size_t end = bytes.find("\r\n", at);
  ASSERT_NE(end, std::string::npos);
  EXPECT_TRUE(std::regex_match(
      bytes.substr(end + 2),
      std::regex("\x1b\\[[0-9]+;1Hkalvor: cannot write REDOVO\\.CNF: it is a directory "
                 "\\(run-time error 5\\)\r\n")))
      << "drawn after the report: " << bytes.substr(end + 2);
  EXPECT_TRUE(std::filesystem::is_directory(directory.Path() / "REDOVO.CNF"));
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
  ExpectTerminalPutBack(terminal);
}

// Ctrl-C at an area prompt, with most of the new file already written: the
// old REDOVO.CNF stays as it was and nothing else is left behind.
TEST(KalvorRun, CtrlCAtAPromptLeavesTheOldTarget) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  const std::string old_target = "; the old REDOVO.CNF\r\n1000\r\n";
  directory.WriteFile("REDOVO.CNF", old_target);
  PtyTerminal terminal;
  StartKalvor(terminal, directory);
  if (HasFatalFailure()) return;
  const RunStep run[] = {
      {"shall I overwrite it <y/N> ? ", "y\r"},
      {"Is this ok ? ", "\r"},
      {"Enter a DEFAULT echomail security level : ", "10\r"},
      {"Echo Area | FIDONEWS |", "\r"},
      {"Echo Area | TECHTALK |", "2\x03"},
  };
  ASSERT_TRUE(AnswerSteps(terminal, run, kPromptDeadline));
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_TRUE(terminal.End().exited) << "killed by signal " << terminal.End().signal;
  EXPECT_EQ(terminal.End().exit_code, 255);
  EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), old_target);
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
  // The dialogue window stays on the screen; the terminal is usable again.
  EXPECT_EQ(terminal.Text(22, 10, 10), "\u250c") << terminal.ScreenDump();
  ExpectTerminalPutBack(terminal);
}

}  // namespace
