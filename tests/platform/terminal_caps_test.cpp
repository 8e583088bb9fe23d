// The capability table: the strings of real terminfo entries as the terminal
// reads them once the terminfo library has expanded their parameters and
// dropped their padding, odd strings an entry might hold, and the display
// mode chosen at loading.
#include "platform/terminal_caps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Last: its macros (columns, lines ...) must not reach the headers above.
#include <curses.h>
#include <term.h>

namespace {

// The names of the terminfo entries installed on this machine, as files
// of the usual directories name them (an entry in two of them twice).
std::vector<std::string> InstalledEntryNames() {
  std::vector<std::string> names;
  for (const char* directory : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
    std::error_code error;
    for (const auto& file : std::filesystem::recursive_directory_iterator(directory, error)) {
      if (file.is_regular_file()) names.push_back(file.path().filename().string());
    }
  }
  return names;
}

// A row whose entry is missing on this machine is skipped.
TEST(TerminalCapsExpand, GivesTheEntrysStrings) {
  struct Case {
    const char* label;
    const char* term;  // null: the ANSI fallback
    TerminalCapability cap;
    int p1;
    int p2;
    const char* expected;
  };
  const Case cases[] = {
      {"cup: %i makes both 1-based, the row comes first", "xterm-256color", CapCursorAddress, 4, 9,
       "\x1b[5;10H"},
      {"cup: its delay padding is dropped", "vt100", CapCursorAddress, 4, 9, "\x1b[5;10H"},
      {"cup: %c of the row and column plus 32", "vt52", CapCursorAddress, 4, 9, "\x1bY$)"},
      {"cup of the ANSI fallback", nullptr, CapCursorAddress, 0, 0, "\x1b[1;1H"},
      {"hpa: %i on its one parameter", "xterm-256color", CapColumnAddress, 0, 0, "\x1b[1G"},
      {"vpa", "linux", CapRowAddress, 23, 0, "\x1b[24d"},
      {"cuf of the ANSI fallback", nullptr, CapParmRight, 3, 0, "\x1b[3C"},
      {"cub", "screen", CapParmLeft, 12, 0, "\x1b[12D"},
      {"ech", "xterm-256color", CapEraseChars, 7, 0, "\x1b[7X"},
      {"ech that the entry lacks", "vt100", CapEraseChars, 7, 0, ""},
      {"setaf below 8: the first branch", "xterm-256color", CapForeground, 4, 0, "\x1b[34m"},
      {"setaf from 8 to 15: 8 taken off", "xterm-256color", CapForeground, 12, 0, "\x1b[94m"},
      {"setaf above 15: the else branch", "xterm-256color", CapForeground, 200, 0,
       "\x1b[38;5;200m"},
      {"setab bright", "tmux-256color", CapBackground, 9, 0, "\x1b[101m"},
      {"setaf of eight colours", "linux", CapForeground, 3, 0, "\x1b[33m"},
      {"setaf through the 256-colour form", "rxvt-unicode-256color", CapForeground, 12, 0,
       "\x1b[38;5;12m"},
      {"rep: %c of the character, arithmetic on the count", "xterm-256color", CapRepeatChar, 'x', 5,
       "x\x1b[4b"},
      {"sgr0: no parameters, its padding dropped", "vt100", CapExitAttributes, 0, 0, "\x1b[m\x0f"},
      {"ed: a long delay dropped", "vt100", CapClearToEos, 0, 0, "\x1b[J"},
  };
  int compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalCaps caps;
    if (LoadTerminalCaps(c.term, nullptr, caps) == CapsLoad::AnsiFallback && c.term != nullptr) {
      continue;
    }
    ++compared;
    EXPECT_EQ(caps.Expand(c.cap, c.p1, c.p2), c.expected);
    EXPECT_EQ(caps.Has(c.cap), c.expected[0] != '\0');
  }
  if (compared == 0) GTEST_SKIP() << "no terminfo entry of the table on this machine";
}

// Strings as a hand-made or damaged entry may hold them. What cannot be sent
// is absent, so that the renderer uses something else (or refuses a
// terminal without cup) rather than the library reading memory at a number.
TEST(TerminalCapsSet, KeepsWhatCanBeSent) {
  struct Case {
    const char* label;
    TerminalCapability cap;
    const char* text;
    int p1;
    int p2;
    const char* expected;  // "" : absent
  };
  const Case cases[] = {
      {"null", CapClearToEol, nullptr, 0, 0, ""},
      {"empty", CapClearToEol, "", 0, 0, ""},
      {"nothing but padding", CapClearToEol, "$<5>", 0, 0, ""},
      {"padding after the sequence", CapClearToEol, "\x1b[K$<3>", 0, 0, "\x1b[K"},
      {"mandatory padding between two sequences", CapBell, "\x1b[?5h$<100/>\x1b[?5l", 0, 0,
       "\x1b[?5h\x1b[?5l"},
      {"%s would read the number as a string", CapCursorAddress, "\x1b[%p1%s;%p2%dH", 1, 1, ""},
      {"%s with a width among colons", CapForeground, "%p1%1:2s", 1, 0, ""},
      {"%l would measure the number as a string", CapParmRight, "\x1b[%p1%l%dC", 1, 0, ""},
      {"%% is a percent sign, not a code", CapParmRight, "%p1%d%%s", 3, 0, "3%s"},
      {"a width before %%: the library reads the %:s after it", CapForeground, "\x1b[3%p1%1%%:s;m",
       1, 0, ""},
      {"a width before %%, then %l", CapParmRight, "\x1b[%p1%2%%l%dC", 1, 0, ""},
      {"flags that end in no number", CapParmRight, "\x1b[%p1%:-3C", 1, 0, ""},
      {"%p0 is no parameter", CapParmRight, "\x1b[%p0%dC", 1, 0, ""},
      {"a constant without its brace", CapParmRight, "\x1b[%p1%{1%+%dC", 1, 0, ""},
      {"a character constant without its quote", CapParmRight, "\x1b[%p1%'a%+%dC", 1, 0, ""},
      {"a code not known here", CapParmRight, "\x1b[%p1%z%dC", 1, 0, ""},
      {"a % at the end", CapParmRight, "\x1b[%p1%dC%", 1, 0, ""},
      {"well-formed codes of every kind stay", CapParmRight,
       "%p1%Pa%ga%{2}%*%'0'%+%c%p1%:-2d|%p1%#x|%?%p1%t%p1% d%;", 3, 0, "63 |0x3| 3"},
      {"% codes in a string without parameters are sent as they stand", CapClearToEol, "%s%p1", 0,
       0, "%s%p1"},
      {"parameters the renderer never gives are 0", CapCursorAddress, "%p3%d;%p9%d", 4, 9, "0;0"},
      {"the second parameter is the second one pushed", CapCursorAddress, "%p2%d,%p1%d", 4, 9,
       "9,4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalCaps caps = AnsiTerminalCaps();
    caps.Set(c.cap, c.text);
    EXPECT_EQ(caps.Has(c.cap), c.expected[0] != '\0');
    EXPECT_EQ(caps.Expand(c.cap, c.p1, c.p2), c.expected);
  }
}

// An expansion is kept, so a string set afresh must not come out as the old
// one did.
TEST(TerminalCapsSet, ForgetsTheExpansionsOfTheStringItReplaces) {
  TerminalCaps caps = AnsiTerminalCaps();
  ASSERT_EQ(caps.Expand(CapParmRight, 3), "\x1b[3C");
  ASSERT_EQ(caps.Expand(CapParmLeft, 3), "\x1b[3D");
  caps.Set(CapParmRight, "\x1b[%p1%da");
  EXPECT_EQ(caps.Expand(CapParmRight, 3), "\x1b[3a");
  EXPECT_EQ(caps.Expand(CapParmLeft, 3), "\x1b[3D") << "another capability's expansion";
  caps.Set(CapParmRight, nullptr);
  EXPECT_EQ(caps.Expand(CapParmRight, 3), "");
}

// Plain strings (literal bytes around %p1/%p2 printed with %d, %i, %%) are
// expanded without the library, everything else by it: both must come out
// as the library makes them, for the strings of every entry on this machine
// and for strings at the edge of what counts as plain.
TEST(TerminalCapsExpand, MakesWhatTheLibraryMakes) {
  auto library = [](const std::string& text, int p1, int p2) {
    const char* expanded = tiparm(text.c_str(), p1, p2, 0, 0, 0, 0, 0, 0, 0);
    return std::string(expanded != nullptr ? expanded : "");
  };
  const int parameters[] = {0, 1, 8, 9, 10, 98, 99, 100, 254, 255};
  auto compare = [&](const TerminalCaps& caps, TerminalCapability cap, const std::string& label) {
    if (!caps.Has(cap)) return;
    for (const int p1 : parameters) {
      for (const int p2 : parameters) {
        ASSERT_EQ(caps.Expand(cap, p1, p2), library(caps[cap], p1, p2))
            << label << " (" << p1 << ", " << p2 << ")";
      }
    }
  };
  const char* edges[] = {
      "\x1b[%i%p1%d;%p2%dH",
      "%p2%d,%p1%d",
      "%p1%d%p1%d",
      "%p1%d%i%p1%d",
      "%i%i%p1%d",
      "%p1%p2%d%d",
      "%d",
      "%p1",
      "%p1%d%%",
      "%p1%02d",
      "%p1%3d",
      "%p3%d;%p1%d",
      "%p1%{1}%+%d",
      "%p1%c",
      "%p1%x",
      "\x1b[%p1%dX",
      "%?%p1%t1%e0%;",
      "%",
      "%p",
      "100%%",
      "%p1%p2%d%d",
      "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
      "%?%p1%{100}%>%t%?%p2%{9}%>%tA%eB%;%eC%;%p2%d",
      "%?%p1%t%e%p2%d%;",
      "%?%p1%{9}%=%t;%p2%{3}%*%{7}%/%d%e%p1%{5}%m%{1}%&%{6}%|%{3}%^%d%;",
      "%p1%!%d%p1%~%d%p2%'a'%+%c",
      "%p1%{0}%/%d",
      "%p1%{0}%m%d",
      "%p1%c%p2%c",
      "%p1%{1}%-%c",
      "%p1%{99999}%*%{99999}%*%d",
      "%{1234567}%d",
      "%p1%t1%;",
      "%?%p1%t%%e%;x",
      "%?%p1%{1}%&%t%?%p2%t1%;%e2%;3",
      "%?%p1%t%e%p1%d",
      "%p1%d%;%e",
      "%p1%'\x80'%+%d",
      "%p1%p2%A%d",
      "%p1%Pa%ga%d",
  };
  for (const char* edge : edges) {
    TerminalCaps caps = AnsiTerminalCaps();
    caps.Set(CapCursorAddress, edge);
    compare(caps, CapCursorAddress, edge);
  }
  int entries = 0;
  for (const std::string& term : InstalledEntryNames()) {
    TerminalCaps caps;
    if (LoadTerminalCaps(term.c_str(), nullptr, caps) == CapsLoad::AnsiFallback) continue;
    ++entries;
    for (int cap = 0; cap < CapCount; ++cap) {
      compare(caps, static_cast<TerminalCapability>(cap),
              term + " capability " + std::to_string(cap));
    }
  }
  EXPECT_GT(entries, 0) << "no terminfo entry on this machine";
}

// The table holds each string, number and flag of every entry on this
// machine as tigetstr, tigetnum and tigetflag find it by its name (a string
// then put into the table as Set puts any string).
TEST(LoadTerminalCaps, TakesWhatTheLibraryFindsByName) {
  const char* const names[CapCount] = {
      "cup",   "home",  "cr",    "cuu1", "cud1", "cub1", "cuf1", "cuu",   "cud",   "cub",   "cuf",
      "hpa",   "vpa",   "ech",   "el",   "ed",   "rep",  "sgr0", "bold",  "blink", "rev",   "setaf",
      "setab", "civis", "cnorm", "rmam", "smam", "bel",  "acsc", "smacs", "rmacs", "enacs",
  };
  int entries = 0;
  for (const std::string& term : InstalledEntryNames()) {
    TerminalCaps caps;
    const CapsLoad load = LoadTerminalCaps(term.c_str(), nullptr, caps);
    if (load == CapsLoad::AnsiFallback) continue;
    int setup_error = 0;
    ASSERT_EQ(setupterm(const_cast<char*>(term.c_str()), 1, &setup_error), OK) << term;
    ++entries;
    TerminalCaps expected;
    for (int cap = 0; cap < CapCount; ++cap) {
      const char* value = tigetstr(const_cast<char*>(names[cap]));
      if (value == reinterpret_cast<char*>(-1)) value = nullptr;
      expected.Set(static_cast<TerminalCapability>(cap), value);
    }
    auto number = [](const char* name) { return std::max(0, tigetnum(const_cast<char*>(name))); };
    auto flag = [](const char* name) { return tigetflag(const_cast<char*>(name)) > 0; };
    EXPECT_EQ(caps.colours, number("colors")) << term;
    EXPECT_EQ(caps.entry_columns, number("cols")) << term;
    EXPECT_EQ(caps.entry_rows, number("lines")) << term;
    EXPECT_EQ(caps.utf8_lines_only, number("U8") > 0) << term;
    EXPECT_EQ(caps.wraps_at_margin, flag("am")) << term;
    EXPECT_EQ(caps.wrap_waits, flag("xenl")) << term;
    EXPECT_EQ(caps.erase_fills_background, flag("bce")) << term;
    EXPECT_EQ(load == CapsLoad::NoAddressing, flag("hc") || !expected.Has(CapCursorAddress))
        << term;
    del_curterm(cur_term);
    for (int cap = 0; cap < CapCount; ++cap) {
      const auto capability = static_cast<TerminalCapability>(cap);
      EXPECT_EQ(caps[capability], expected[capability]) << term << " " << names[cap];
    }
  }
  EXPECT_GT(entries, 0) << "no terminfo entry on this machine";
}

// The entries the benchmarks draw on are expanded without the library for
// every parameter the renderer can give (setaf and setab through their
// conditionals, rep but for a NUL), each as the library makes it.
TEST(TerminalCapsExpand, WorksOutTheBenchmarksEntriesItself) {
  int entries = 0;
  for (const char* term : {"xterm-256color", "linux", "vt100", "screen-256color"}) {
    TerminalCaps caps;
    if (LoadTerminalCaps(term, nullptr, caps) == CapsLoad::AnsiFallback) continue;
    ++entries;
    for (int cap = 0; cap < CapCount; ++cap) {
      const auto capability = static_cast<TerminalCapability>(cap);
      if (!caps.Has(capability) || caps[capability].find('%') == std::string::npos) continue;
      const bool two = caps[capability].find("%p2") != std::string::npos;
      for (int p1 = 0; p1 < 256; ++p1) {
        for (int p2 = 0; p2 < (two ? 256 : 1); ++p2) {
          std::string plain;
          const bool worked_out = ExpandPlainly(caps[capability], p1, p2, plain);
          const bool nul = capability == CapRepeatChar && p1 == 0;
          ASSERT_EQ(worked_out, !nul)
              << term << " " << caps[capability] << " (" << p1 << ", " << p2 << ")";
          if (!worked_out) continue;
          const char* library = tiparm(caps[capability].c_str(), p1, p2, 0, 0, 0, 0, 0, 0, 0);
          ASSERT_NE(library, nullptr);
          ASSERT_EQ(plain, library)
              << term << " " << caps[capability] << " (" << p1 << ", " << p2 << ")";
        }
      }
    }
  }
  if (entries == 0) GTEST_SKIP() << "none of the benchmarks' entries on this machine";
}

// The renderer skips expanding a move whose fewest bytes already lose, so
// the count must never exceed an expansion: checked on each row's own
// parameters and on others that print more digits.
TEST(TerminalCapsFewestBytes, NeverExceedsAnExpansion) {
  struct Case {
    const char* label;
    TerminalCapability cap;
    const char* text;
    std::size_t expected;
  };
  const Case cases[] = {
      {"cup: the characters between the codes and a digit for each number", CapCursorAddress,
       "\x1b[%i%p1%d;%p2%dH", 6},
      {"one number", CapParmRight, "\x1b[%p1%dC", 4},
      {"a width still makes one digit sure", CapParmRight, "\x1b[%p1%03dC", 4},
      {"flags among colons, octal and hexadecimal", CapParmRight, "%p1%:-3o%p1%x%p1%X", 3},
      {"%% is a percent sign", CapParmRight, "%p1%d%%s", 3},
      {"constants, variables and arithmetic print nothing", CapParmRight,
       "%p1%{10}%+%Pa%ga%'0'%-%d", 1},
      {"padding dropped", CapEraseChars, "\x1b[%p1%dX$<5>", 4},
      {"%c may print a NUL, which ends the expansion", CapCursorAddress,
       "\x1bY%p1%' '%+%c%p2%' '%+%c", 0},
      {"a conditional may take any branch", CapForeground,
       "\x1b[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", 0},
      {"a code not known here", CapParmRight, "\x1b[%p1%zC", 0},
      {"a % at the end", CapParmRight, "\x1b[%p1%dC%", 0},
      {"a string without parameters is its own length", CapClearToEol, "\x1b[K", 3},
      {"absent", CapParmRight, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalCaps caps = AnsiTerminalCaps();
    caps.Set(c.cap, c.text);
    EXPECT_EQ(caps.FewestBytes(c.cap), c.expected);
    if (!caps.Has(c.cap)) continue;
    for (const int p : {0, 7, 10, 99, 200, 255}) {
      EXPECT_GE(caps.Expand(c.cap, p, p).size(), caps.FewestBytes(c.cap));
    }
  }
  // The entries of the renderer's byte records, every parameterised string.
  for (const char* term : {"xterm-256color", "linux", "vt100", "screen", "rxvt-unicode-256color"}) {
    TerminalCaps caps;
    if (LoadTerminalCaps(term, nullptr, caps) != CapsLoad::Loaded) continue;
    for (int cap = 0; cap < CapCount; ++cap) {
      const auto capability = static_cast<TerminalCapability>(cap);
      if (!caps.Has(capability)) continue;
      for (const int p1 : {0, 9, 99, 255}) {
        for (const int p2 : {0, 9, 99, 255}) {
          EXPECT_GE(caps.Expand(capability, p1, p2).size(), caps.FewestBytes(capability))
              << term << " capability " << cap << " (" << p1 << ", " << p2 << ")";
        }
      }
    }
  }
}

// The pens are worked out once and kept: they must follow what they were
// worked out from.
TEST(TerminalCapsPens, FollowTheTableModeAndColours) {
  TerminalCaps caps = AnsiTerminalCaps();
  const std::uint8_t blinking_white = 0x8F;
  ASSERT_TRUE(caps.Pens()[blinking_white].blink);
  ASSERT_TRUE(caps.Pens()[blinking_white].bold) << "eight colours: bright as bold";
  caps.Set(CapBlink, nullptr);
  EXPECT_FALSE(caps.Pens()[blinking_white].blink) << "blink dropped from the table";
  caps.colours = 16;
  EXPECT_FALSE(caps.Pens()[blinking_white].bold) << "sixteen colours: bright as a colour";
  EXPECT_EQ(caps.Pens()[blinking_white].foreground, 15);
  caps.mode = 7;
  EXPECT_EQ(caps.Pens()[0x70].foreground, -1) << "monochrome";
  EXPECT_TRUE(caps.Pens()[0x70].reverse) << "monochrome: a background as reverse video";
  for (int attribute = 0; attribute < 256; ++attribute) {
    SCOPED_TRACE(attribute);
    EXPECT_EQ(caps.Pens()[attribute], PenForAttribute(static_cast<std::uint8_t>(attribute), caps));
  }
}

TEST(LoadTerminalCaps, ChoosesTheDisplayMode) {
  struct Case {
    const char* label;
    const char* term;
    const char* no_color;
    CapsLoad load;
    std::uint8_t mode;
  };
  const Case cases[] = {
      {"256 colours", "xterm-256color", nullptr, CapsLoad::Loaded, 3},
      {"8 colours", "linux", nullptr, CapsLoad::Loaded, 3},
      {"no colours", "xterm-mono", nullptr, CapsLoad::Loaded, 7},
      {"NO_COLOR set", "xterm-256color", "yes", CapsLoad::Loaded, 2},
      {"NO_COLOR empty counts as unset", "xterm-256color", "", CapsLoad::Loaded, 3},
      {"TERM unset", nullptr, nullptr, CapsLoad::AnsiFallback, 3},
      {"TERM unknown", "no-such-terminal-here", nullptr, CapsLoad::AnsiFallback, 3},
      {"dumb cannot place the cursor", "dumb", nullptr, CapsLoad::NoAddressing, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalCaps caps;
    const CapsLoad load = LoadTerminalCaps(c.term, c.no_color, caps);
    if (c.term != nullptr && c.load != CapsLoad::AnsiFallback && load == CapsLoad::AnsiFallback) {
      GTEST_SKIP() << "no terminfo entry for " << c.term;
    }
    EXPECT_EQ(load, c.load);
    if (load != CapsLoad::NoAddressing) {
      EXPECT_EQ(caps.mode, c.mode);
    }
  }
}

}  // namespace
