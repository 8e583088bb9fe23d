// kalvor.exe under wine64 in a pseudo-terminal, driven like an operator and
// read through libvterm: wine's console draws the program's cells onto the
// terminal, so the screens are the Linux program's, cell for cell, and so
// is the file written.
#include <chrono>
#include <string>
#include <vector>

#include "../e2e/e2e_support.h"
#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::seconds;

// Generous: wine starts slowly on a busy machine.
constexpr seconds kPromptDeadline(60);

constexpr CellColour kWhite{false, 15};
constexpr CellColour kLightRed{false, 9};
constexpr CellColour kYellow{false, 11};
constexpr CellColour kLightGrey{false, 7};
// Wine's console sends a light grey foreground as the terminal's own.
constexpr CellColour kDefault{};
constexpr CellColour kBlack{false, 0};
constexpr CellColour kBlue{false, 4};
constexpr CellColour kRed{false, 1};
constexpr CellColour kCyan{false, 6};

void StartKalvorExe(PtyTerminal& terminal, const ScratchDirectory& directory, int columns = 80,
                    int rows = 25) {
  PtyOptions options;
  options.columns = columns;
  options.rows = rows;
  options.working_directory = directory.Path();
  options.environment = {std::string("WINEPREFIX=") + WINE_PREFIX, "WINEDEBUG=-all"};
  ASSERT_TRUE(terminal.Start({WINE64, KALVOR_EXE}, options));
}

// True when text (UTF-8) stands in a row of the screen.
bool ScreenShows(const PtyTerminal& terminal, const std::string& text) {
  for (int row = 1; row <= terminal.Rows(); ++row) {
    if (terminal.Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// The screen comes to be the Linux program's golden screen name: wine draws
// an update in parts, so it is waited for.
void ExpectScreenBecomes(PtyTerminal& terminal, const std::string& name) {
  const std::string golden = ReadData("full_run/screens/" + name);
  EXPECT_TRUE(
      terminal.WaitUntil([&] { return terminal.NumberedRows() == golden; }, name, kPromptDeadline));
}

struct Look {
  int column;
  int row;
  CellColour foreground;
  CellColour background;
};

void ExpectLooks(const PtyTerminal& terminal, const std::vector<Look>& looks) {
  for (const Look& look : looks) {
    SCOPED_TRACE("cell at column " + std::to_string(look.column) + ", row " +
                 std::to_string(look.row));
    const CellLook seen = terminal.LookAt(look.column, look.row);
    EXPECT_EQ(seen.foreground, look.foreground);
    EXPECT_EQ(seen.background, look.background);
  }
}

// The title box's frame and title, white and light red on blue.
const std::vector<Look> kTitleLooks = {
    {20, 10, kWhite, kBlue}, {60, 18, kWhite, kBlue},    {40, 18, kWhite, kBlue},
    {20, 14, kWhite, kBlue}, {33, 11, kLightRed, kBlue},
};

TEST(KalvorExeUnderWine, WholeRunWritesTheLinuxTarget) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  PtyTerminal terminal;
  StartKalvorExe(terminal, directory);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(terminal.WaitForText("Is this ok ? ", kPromptDeadline));
  ExpectScreenBecomes(terminal, "origin_prompt.txt");
  // Wine places the terminal's cursor a moment after the cells, and hides
  // it while it draws: after the question's trailing blank, visible.
  EXPECT_TRUE(terminal.WaitUntil(
      [&] {
        return terminal.CursorRow() == 23 && terminal.CursorColumn() == 11 + 40 &&
               terminal.CursorVisible();
      },
      "the cursor after the question", kPromptDeadline));
  ExpectLooks(terminal, kTitleLooks);
  ExpectLooks(terminal, {{10, 21, kBlue, kLightGrey}});
  // Backspace and Esc edit the line as on Linux. Esc is typed alone: wine
  // reads Esc and a key typed with it as Alt and that key.
  ASSERT_TRUE(terminal.Type("n\r"));
  ASSERT_TRUE(terminal.WaitForText("Enter the new ORIGIN line :", kPromptDeadline));
  ASSERT_TRUE(terminal.Type("junk\x7f\x7f"));
  ASSERT_TRUE(terminal.WaitUntil([&] { return ScreenShows(terminal, "\u2502ju   "); },
                                 "two characters erased", kPromptDeadline));
  ASSERT_TRUE(terminal.Type("\x1b"));
  ASSERT_TRUE(terminal.WaitUntil([&] { return !ScreenShows(terminal, "\u2502ju"); },
                                 "the line erased", kPromptDeadline));
  ASSERT_TRUE(terminal.Type("Harbour Lights BBS - Halifax\r"));

  ASSERT_TRUE(terminal.WaitForText("Enter a DEFAULT echomail security level : ", kPromptDeadline));
  ExpectLooks(terminal, {{10, 22, kWhite, kRed}, {70, 24, kWhite, kRed}});
  ASSERT_TRUE(terminal.Type("10\r"));
  const RunStep areas[] = {
      {"Echo Area | FIDONEWS | What security level <10> ? ", "\r"},
      {"Echo Area | TECHTALK | What security level <10> ? ", "20\r"},
      {"Echo Area | CHESS | What security level <10> ? ", "  50\r"},
  };
  for (const RunStep& area : areas) {
    ASSERT_TRUE(terminal.WaitForText(area.prompt, kPromptDeadline));
    ExpectLooks(terminal, {{11, 23, kWhite, kRed}, {23, 23, kYellow, kRed}});
    ASSERT_TRUE(terminal.Type(area.keys));
  }
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE("notes page " + std::to_string(page));
    ASSERT_TRUE(terminal.WaitForText("<page " + std::to_string(page) + " of 4>", kPromptDeadline));
    if (page == 2) {
      ExpectScreenBecomes(terminal, "notes_page_2.txt");
      ExpectLooks(terminal,
                  {{8, 7, kWhite, kCyan}, {8, 9, kBlack, kCyan}, {35, 17, kDefault, kCyan}});
      EXPECT_FALSE(terminal.CursorVisible());
    }
    // An arrow key turns the page as well as a letter does.
    ASSERT_TRUE(terminal.Type(page == 3 ? "\x1b[B" : " "));
  }

  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_TRUE(terminal.End().exited);
  EXPECT_EQ(terminal.End().exit_code, 0);
  EXPECT_EQ(directory.ReadFile("REDOVO.CNF"), ReadData("full_run/expected_REDOVO.CNF"));
  // The lock file is gone with the program.
  EXPECT_EQ(directory.Entries(), (std::vector<std::string>{"DBRIDGE.CFG", "REDOVO.CNF"}));
  EXPECT_EQ(terminal.NumberedRows(), ReadData("full_run/screens/last.txt"));
  ExpectLooks(terminal, kTitleLooks);
  // Below the picture, where the shell's prompt goes.
  EXPECT_EQ(terminal.CursorColumn(), 1);
  EXPECT_EQ(terminal.CursorRow(), 25);
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_EQ(TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow()),
            std::vector<std::string>{});
}

// Ctrl-C at an area prompt, with most of the new file already written:
// status 255, the old REDOVO.CNF as it was and nothing else left behind.
TEST(KalvorExeUnderWine, CtrlCAtAPromptLeavesTheOldTarget) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  const std::string old_target = "; the old REDOVO.CNF\r\n1000\r\n";
  directory.WriteFile("REDOVO.CNF", old_target);
  PtyTerminal terminal;
  StartKalvorExe(terminal, directory);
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
  // The dialogue window stays (its one line scrolled by the break's CR LF);
  // the cursor goes below it, visible again.
  EXPECT_EQ(terminal.Text(22, 10, 10), "\u250c") << terminal.ScreenDump();
  EXPECT_EQ(terminal.CursorColumn(), 1);
  EXPECT_EQ(terminal.CursorRow(), 25);
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_EQ(TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow()),
            std::vector<std::string>{});
}

// A cell as a failure names it: "A" 15/4 (foreground/background, "d" for
// the terminal's default colour).
std::string Described(const std::string& glyph, const CellLook& look) {
  auto colour = [](CellColour c) {
    return c.is_default ? std::string("d") : std::to_string(c.index);
  };
  return "\"" + glyph + "\" " + colour(look.foreground) + "/" + colour(look.background);
}

// What differs between the screens of the Linux program and kalvor.exe at
// the same point, cell by cell: glyph, foreground (where a glyph shows it)
// and background; the first few differences, described. Wine shows light
// grey as the terminal's default foreground, so the two count as one.
std::vector<std::string> ScreenDifferences(const PtyTerminal& linux_run,
                                           const PtyTerminal& wine_run) {
  auto foreground = [](CellColour colour) {
    return colour == CellColour{false, 7} ? CellColour{} : colour;
  };
  std::vector<std::string> differences;
  for (int row = 1; row <= linux_run.Rows() && differences.size() < 8; ++row) {
    for (int column = 1; column <= linux_run.Columns() && differences.size() < 8; ++column) {
      const std::string glyph = linux_run.Text(row, column, column);
      const CellLook linux_look = linux_run.LookAt(column, row);
      const CellLook wine_look = wine_run.LookAt(column, row);
      const bool same =
          glyph == wine_run.Text(row, column, column) &&
          linux_look.background == wine_look.background &&
          (glyph == " " || foreground(linux_look.foreground) == foreground(wine_look.foreground));
      if (!same) {
        differences.push_back("column " + std::to_string(column) + ", row " + std::to_string(row) +
                              ": " + Described(glyph, linux_look) + " on Linux, " +
                              Described(wine_run.Text(row, column, column), wine_look) +
                              " under wine");
      }
    }
  }
  return differences;
}

// The title, an area prompt and a notes page, as the Linux program shows
// them: the same glyphs in the same colours in every cell.
TEST(KalvorExeUnderWine, ScreensAreTheLinuxProgramsCellByCell) {
  ScratchDirectory linux_directory;
  ScratchDirectory wine_directory;
  for (const ScratchDirectory* directory : {&linux_directory, &wine_directory}) {
    directory->WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  }
  PtyTerminal linux_run;
  PtyOptions options;
  options.working_directory = linux_directory.Path();
  ASSERT_TRUE(linux_run.Start({KALVOR_BINARY}, options));
  PtyTerminal wine_run;
  StartKalvorExe(wine_run, wine_directory);
  if (HasFatalFailure()) return;

  struct Stop {
    const char* label;
    const char* shows;  // what tells that the point is reached
    const char* keys;   // typed there to go on
  };
  const Stop stops[] = {
      {"the title and the origin prompt", "Is this ok ? ", "\r"},
      {"the level prompt", "Enter a DEFAULT echomail security level : ", "10\r"},
      {"an area prompt", "Echo Area | FIDONEWS |", "\r"},
      {"the next area prompt", "Echo Area | TECHTALK |", "\r"},
      {"the last area prompt", "Echo Area | CHESS |", "\r"},
      {"notes page 1", "<page 1 of 4>", " "},
      {"notes page 2", "<page 2 of 4>", " "},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.label);
    ASSERT_TRUE(linux_run.WaitForText(stop.shows, kPromptDeadline));
    ASSERT_TRUE(wine_run.WaitForText(stop.shows, kPromptDeadline));
    // Wine draws an update in parts: its screen is waited for.
    EXPECT_TRUE(
        wine_run.WaitUntil([&] { return wine_run.NumberedRows() == linux_run.NumberedRows(); },
                           "the Linux program's screen", kPromptDeadline));
    EXPECT_EQ(ScreenDifferences(linux_run, wine_run), std::vector<std::string>{});
    ASSERT_TRUE(linux_run.Type(stop.keys));
    ASSERT_TRUE(wine_run.Type(stop.keys));
  }
}

// The terminal still shows a shell's lines when the program starts; wine's
// console knows nothing of them, so the first picture paints every cell.
TEST(KalvorExeUnderWine, WhatTheTerminalShowedBeforeIsPaintedOver) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  options.environment = {std::string("WINEPREFIX=") + WINE_PREFIX, "WINEDEBUG=-all"};
  const std::string script = std::string(
                                 "for i in $(seq 30); do echo an old line of the shell $i; done; "
                                 "exec '") +
                             WINE64 + "' '" + KALVOR_EXE + "'";
  ASSERT_TRUE(terminal.Start({"/bin/sh", "-c", script}, options));
  ASSERT_TRUE(terminal.WaitForText("Is this ok ? ", kPromptDeadline));
  ExpectScreenBecomes(terminal, "origin_prompt.txt");
  ASSERT_TRUE(terminal.Type("\x03"));
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_EQ(terminal.End().exit_code, 255);
}

// A console window smaller than 80 x 24 is refused before anything is drawn.
TEST(KalvorExeUnderWine, ASmallConsoleIsRefused) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  PtyTerminal terminal;
  StartKalvorExe(terminal, directory, 79, 24);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_EQ(terminal.End().exit_code, 1);
  // Wine's console writes standard error cell by cell: the screen says it,
  // the line wrapped at the 79th column.
  EXPECT_EQ(terminal.Row(1) + terminal.TrimmedRow(2),
            "kalvor: the console window has 79 columns and 24 rows; at least 80 x 24 are needed")
      << terminal.ScreenDump();
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"DBRIDGE.CFG"});
}

}  // namespace
