// What the end-to-end runs share: their data files (tests/e2e/data), read
// whole, and the checks of a screen that every run makes alike.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_terminal.h"

// The bytes of data file relative (such as "full_run/DBRIDGE.CFG"); a
// missing file fails the test.
inline std::string ReadData(const std::string& relative) {
  std::ifstream in(std::string(E2E_DATA_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing test data " << relative;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// glyph count times over, as a row of a frame is drawn.
inline std::string Repeat(std::string_view glyph, int count) {
  std::string line;
  for (int i = 0; i < count; ++i) line += glyph;
  return line;
}

// The terminal as the program found it: its modes, a visible cursor and
// auto-margins on.
inline void ExpectTerminalPutBack(const PtyTerminal& terminal) {
  EXPECT_EQ(TermiosDifferences(terminal.TermiosBefore(), terminal.TermiosNow()),
            std::vector<std::string>{});
  EXPECT_TRUE(terminal.CursorVisible());
  EXPECT_TRUE(terminal.AutoMargins());
}
