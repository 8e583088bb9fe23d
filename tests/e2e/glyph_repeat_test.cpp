// The built kalvor binary on terminals whose entry has rep (xterm's
// ESC [ n b), run inside tmux or not: rep follows only a glyph of one
// printable ASCII byte, so that a terminal that repeats nothing else (tmux,
// whatever TERM names inside it, and so a shell that left it through ssh,
// sudo -i or env -i) draws every frame whole. libvterm repeats any glyph,
// so its screen cannot show the fault: the bytes sent are read instead.
#include <string>
#include <vector>

#include "e2e_support.h"
#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::seconds;

constexpr seconds kPromptDeadline(30);

// The repeats (ESC [ digits b) in bytes, by the byte just before each, the
// last of the glyph repeated.
struct Repeats {
  int after_ascii = 0;      // after a printable ASCII byte
  std::string after_other;  // the first after any other byte, with what leads to it; empty if none
};

Repeats FindRepeats(const std::string& bytes) {
  Repeats found;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
    if (end == at + 2 || end >= bytes.size() || bytes[end] != 'b') continue;
    const int before = at == 0 ? -1 : static_cast<unsigned char>(bytes[at - 1]);
    if (before >= 0x20 && before <= 0x7E) {
      ++found.after_ascii;
    } else if (found.after_other.empty()) {
      const std::size_t from = at >= 12 ? at - 12 : 0;
      found.after_other = "at byte " + std::to_string(at) + ": ";
      for (const char c : bytes.substr(from, end + 1 - from)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
          found.after_other += c;
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          found.after_other += hex;
        }
      }
    }
  }
  return found;
}

TEST(GlyphRepeat, RepeatsOnlyPrintableAsciiInsideTmuxOrNot) {
  struct Case {
    const char* label;
    const char* term;
    std::vector<std::string> environment;
    std::vector<std::string> unset;
  };
  const Case cases[] = {
      {"TERM=xterm-256color, TMUX unset, as after ssh from a tmux pane",
       "xterm-256color",
       {},
       {"TMUX"}},
      {"TERM=xterm, TMUX unset", "xterm", {}, {"TMUX"}},
      {"TERM=xterm-256color inside tmux",
       "xterm-256color",
       {"TMUX=/tmp/tmux-1000/default,4242,0"},
       {}},
  };
  const auto run = ThenNotesPages({
      {"Is this ok ? ", "\r"},
      {"Enter a DEFAULT echomail security level : ", "10\r"},
      {"Echo Area | FIDONEWS |", "\r"},
      {"Echo Area | TECHTALK |", "\r"},
      {"Echo Area | CHESS |", "\r"},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
    PtyOptions options;
    options.working_directory = directory.Path();
    options.term = c.term;
    options.environment = c.environment;
    options.unset = c.unset;
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
    ASSERT_TRUE(terminal.WaitForText("Is this ok ? ", kPromptDeadline));
    EXPECT_EQ(terminal.Text(10, 20, 60), "\u2554" + Repeat("\u2550", 39) + "\u2557");
    ASSERT_TRUE(AnswerSteps(terminal, run, kPromptDeadline));
    ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
    EXPECT_TRUE(terminal.End().exited);
    EXPECT_EQ(terminal.End().exit_code, 0);

    const Repeats repeats = FindRepeats(terminal.Transcript());
    EXPECT_EQ(repeats.after_other, "") << "a glyph not of ASCII repeated";
    // Runs of blanks and ASCII still go through rep, inside tmux as well.
    EXPECT_GT(repeats.after_ascii, 0);
  }
}

}  // namespace
