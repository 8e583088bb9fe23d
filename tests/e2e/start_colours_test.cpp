// The real kalvor on a terminal whose default colours may be a light
// theme's: the screen it clears and the text it writes in the colours found
// at start are in the terminal's own default colours, which libvterm tells
// apart from an explicit light grey on black; the windows keep theirs.
#include <chrono>
#include <string>

#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::seconds;

constexpr seconds kPromptDeadline(30);

// Every cell of rows first..last in the terminal's default colours (the
// foreground only where a glyph shows it).
testing::AssertionResult RowsInDefaultColours(const PtyTerminal& terminal, int first, int last) {
  for (int row = first; row <= last; ++row) {
    for (int column = 1; column <= terminal.Columns(); ++column) {
      const CellLook look = terminal.LookAt(column, row);
      const bool glyph = terminal.Text(row, column, column) != " ";
      if (!look.background.is_default || (glyph && !look.foreground.is_default)) {
        return testing::AssertionFailure()
               << "column " << column << ", row " << row << " has colour " << look.foreground.index
               << " on " << look.background.index << "\n"
               << terminal.ScreenDump();
      }
    }
  }
  return testing::AssertionSuccess();
}

TEST(StartColours, AreTheTerminalsDefaults) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
  directory.WriteFile("REDOVO.CNF", kTwoAreaOldTarget);
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));

  // The question, written in the colours found at start on a cleared screen.
  ASSERT_TRUE(terminal.WaitForText(kTwoAreaRun[0].prompt, kPromptDeadline));
  EXPECT_TRUE(RowsInDefaultColours(terminal, 1, terminal.Rows()));
  ASSERT_TRUE(terminal.Type(kTwoAreaRun[0].keys));

  // Cleared again around the title and the origin window, which keep their
  // colours: white on blue, and blue on light grey for the origin line.
  ASSERT_TRUE(terminal.WaitForText(kTwoAreaRun[1].prompt, kPromptDeadline));
  EXPECT_TRUE(RowsInDefaultColours(terminal, 1, 9));
  EXPECT_TRUE(RowsInDefaultColours(terminal, 25, 25));
  for (int column : {1, 19, 61, 80}) {
    EXPECT_TRUE(terminal.LookAt(column, 14).background.is_default) << "column " << column;
  }
  const CellLook title = terminal.LookAt(20, 10);
  EXPECT_EQ(title.foreground, (CellColour{false, 15}));
  EXPECT_EQ(title.background, (CellColour{false, 4}));
  const CellLook origin = terminal.LookAt(10, 21);
  EXPECT_EQ(origin.foreground, (CellColour{false, 4}));
  EXPECT_EQ(origin.background, (CellColour{false, 7}));
  ASSERT_TRUE(terminal.Type("\x03"));
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_EQ(terminal.End().exit_code, 255);
}

}  // namespace
