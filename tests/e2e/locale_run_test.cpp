// The built kalvor binary under locales other than UTF-8: an 8-bit Latin-1
// terminal (the locale made in the test with localedef, the emulator
// reading Latin-1) and the C locale's ASCII. The frames must arrive through
// the line-drawing set or as ASCII stand-ins, the code page 437 glyphs as
// the locale's bytes, and a key typed in Latin-1 as its code page 437 byte.
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e_support.h"
#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::seconds;

constexpr seconds kPromptDeadline(30);

// The title box (double lines at columns 20 to 60, rows 10 to 18) as the
// terminal shows it: corner, horizontal and vertical as given.
void ExpectTitleBox(const PtyTerminal& terminal, std::string_view top_left,
                    std::string_view top_right, std::string_view bottom_left,
                    std::string_view bottom_right, std::string_view horizontal,
                    std::string_view vertical) {
  EXPECT_EQ(terminal.Text(10, 20, 60),
            std::string(top_left) + Repeat(horizontal, 39) + std::string(top_right))
      << terminal.ScreenDump();
  EXPECT_EQ(terminal.Text(14, 20, 20), vertical);
  EXPECT_EQ(terminal.Text(14, 60, 60), vertical);
  EXPECT_EQ(terminal.Text(18, 20, 20), bottom_left);
  EXPECT_EQ(terminal.Text(18, 60, 60), bottom_right);
  EXPECT_EQ(terminal.Text(11, 21, 59),
            std::string(12, ' ') + "KALVOR v. 1.0" + std::string(14, ' '));
}

// The bytes of the transcript above 7Fh, as hex, for a failure message.
std::string UpperBytes(const std::string& transcript) {
  std::string out;
  for (const char c : transcript) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) continue;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", byte);
    out += hex;
    if (out.size() > 300) break;
  }
  return out;
}

// xterm's smacs and rmacs: every switch into the line-drawing set is
// followed by one back.
void ExpectEndsInTheNormalSet(const std::string& transcript) {
  const std::size_t enter = transcript.rfind("\x1b(0");
  ASSERT_NE(enter, std::string::npos) << "the line-drawing set was never used";
  EXPECT_NE(transcript.find("\x1b(B", enter), std::string::npos) << "left in the line-drawing set";
}

// A Latin-1 locale of the test's own: en_US in ISO-8859-1, compiled by
// localedef into a scratch directory that LOCPATH then names.
class Latin1Locale {
 public:
  Latin1Locale() {
    const std::string command = "localedef -i en_US -f ISO-8859-1 '" +
                                (directory_.Path() / kName).string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    made_ = std::filesystem::is_directory(directory_.Path() / kName);
    if (!made_)
      why_ = "localedef -i en_US -f ISO-8859-1 failed (status " + std::to_string(status) + ")";
  }
  bool Made() const { return made_; }
  const std::string& Why() const { return why_; }
  PtyOptions Options(const ScratchDirectory& work) const {
    PtyOptions options;
    options.working_directory = work.Path();
    options.locale = kName;
    options.environment = {"LOCPATH=" + directory_.Path().string()};
    options.encoding = VtermEncoding::Latin1;
    return options;
  }

 private:
  static constexpr const char* kName = "en_US.ISO-8859-1";
  ScratchDirectory directory_;
  bool made_ = false;
  std::string why_;
};

// The program as built (over the shared C library), and linked statically:
// both must read the locale's codeset alike.
struct Linked {
  const char* label;
  const char* binary;  // empty: not built here
};

void PrintTo(const Linked& linked, std::ostream* out) { *out << linked.label; }

class Latin1Run : public testing::TestWithParam<Linked> {};

TEST_P(Latin1Run, FramesGlyphsAndTypedKeys) {
  if (GetParam().binary[0] == '\0') GTEST_SKIP() << "no " << GetParam().label << " program here";
  const Latin1Locale locale;
  if (!locale.Made()) GTEST_SKIP() << locale.Why();
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  PtyTerminal terminal;
  ASSERT_TRUE(terminal.Start({GetParam().binary}, locale.Options(directory)));

  ASSERT_TRUE(terminal.WaitForText("Is this ok ? ", kPromptDeadline));
  // The double frame through the line-drawing set, which has single lines.
  ExpectTitleBox(terminal, "\u250c", "\u2510", "\u2514", "\u2518", "\u2500", "\u2502");
  EXPECT_EQ(terminal.Text(21, 10, 10), "\u250c");
  EXPECT_EQ(terminal.Text(24, 70, 70), "\u2518");
  EXPECT_EQ(terminal.Text(22, 11, 40), "NETMAIL Origin line will be : ");
  EXPECT_EQ(UpperBytes(terminal.Transcript()), "") << "an 8-bit terminal was sent UTF-8";

  ASSERT_TRUE(terminal.Type("n\r"));
  ASSERT_TRUE(terminal.WaitForText("Enter the new ORIGIN line :", kPromptDeadline));
  // é and ü as a Latin-1 keyboard sends them, echoed back as Latin-1.
  ASSERT_TRUE(terminal.Type("Caf\xE9 M\xFCller BBS"));
  ASSERT_TRUE(terminal.WaitForText("Caf\u00e9 M\u00fcller BBS", kPromptDeadline));
  const auto rest = ThenNotesPages({
      {"Caf\u00e9 M\u00fcller BBS", "\r"},
      {"Enter a DEFAULT echomail security level : ", "10\r"},
      {"Echo Area | FIDONEWS |", "\r"},
      {"Echo Area | TECHTALK |", "\r"},
      {"Echo Area | CHESS |", "\r"},
  });
  ASSERT_TRUE(AnswerSteps(terminal, rest, kPromptDeadline));
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_TRUE(terminal.End().exited);
  EXPECT_EQ(terminal.End().exit_code, 0);

  // The origin line reached the program, and so its file, in code page 437.
  const std::string target = directory.ReadFile("REDOVO.CNF");
  EXPECT_NE(target.find("\r\nCaf\x82 M\x81ller BBS\r\n"), std::string::npos)
      << target.substr(0, 600);
  // The only bytes above 7Fh sent were the two echoed letters, in Latin-1.
  std::string upper = UpperBytes(terminal.Transcript());
  for (const std::string_view latin1 : {"E9 ", "FC "}) {
    for (std::size_t at = upper.find(latin1); at != std::string::npos; at = upper.find(latin1)) {
      upper.erase(at, latin1.size());
    }
  }
  EXPECT_EQ(upper, "");
  for (const std::string& unhandled : terminal.UnhandledSequences()) {
    EXPECT_FALSE(unhandled.starts_with("control ")) << unhandled;
  }
  ExpectEndsInTheNormalSet(terminal.Transcript());
  ExpectTitleBox(terminal, "\u250c", "\u2510", "\u2514", "\u2518", "\u2500", "\u2502");
  ExpectTerminalPutBack(terminal);
}

INSTANTIATE_TEST_SUITE_P(LocaleRun, Latin1Run,
                         testing::Values(Linked{"Shared", KALVOR_BINARY},
                                         Linked{"Static", KALVOR_STATIC_BINARY}),
                         [](const testing::TestParamInfo<Linked>& run) {
                           return std::string(run.param.label);
                         });

// LANG=C names ASCII: frames through the line-drawing set where the entry
// has one, ASCII stand-ins where it has none (sun), and no byte above 7Fh
// either way.
TEST(LocaleRun, TheCLocaleSendsAsciiOnly) {
  struct Case {
    const char* term;
    bool line_drawing;
  };
  for (const Case c : {Case{"xterm-256color", true}, Case{"sun", false}}) {
    SCOPED_TRACE(c.term);
    ScratchDirectory directory;
    directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
    PtyOptions options;
    options.working_directory = directory.Path();
    options.term = c.term;
    options.locale = "C";
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
    ASSERT_TRUE(terminal.WaitForText("Is this ok ? ", kPromptDeadline));
    if (c.line_drawing) {
      ExpectTitleBox(terminal, "\u250c", "\u2510", "\u2514", "\u2518", "\u2500", "\u2502");
    } else {
      ExpectTitleBox(terminal, "+", "+", "+", "+", "-", "|");
    }
    ASSERT_TRUE(terminal.Type("\x03"));
    ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
    EXPECT_TRUE(terminal.End().exited);
    EXPECT_EQ(UpperBytes(terminal.Transcript()), "");
    if (c.line_drawing) ExpectEndsInTheNormalSet(terminal.Transcript());
    EXPECT_EQ(directory.Entries(), std::vector<std::string>{"DBRIDGE.CFG"});
  }
}

// A run up to its first prompt and Ctrl-C there: the title box in UTF-8's
// double lines, or with no byte above 7Fh in xterm's line-drawing set.
void ExpectPromptInCodeset(const PtyOptions& options, bool utf8) {
  PtyTerminal terminal;
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
  ASSERT_TRUE(terminal.WaitForText("Is this ok ? ", kPromptDeadline));
  if (utf8) {
    ExpectTitleBox(terminal, "\u2554", "\u2557", "\u255a", "\u255d", "\u2550", "\u2551");
  } else {
    EXPECT_EQ(UpperBytes(terminal.Transcript()), "");
    ExpectTitleBox(terminal, "\u250c", "\u2510", "\u2514", "\u2518", "\u2500", "\u2502");
  }
  ASSERT_TRUE(terminal.Type("\x03"));
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
}

// A locale that is named but not installed still names its codeset: a
// UTF-8 one is taken at its word, as the terminal most likely speaks it.
TEST(LocaleRun, AUtf8LocaleNotInstalledStillSendsUtf8) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  struct Case {
    const char* locale;
    bool utf8;
  };
  for (const Case c : {Case{"xx_NOWHERE.UTF-8", true}, Case{"xx_NOWHERE.utf8@euro", true},
                       Case{"xx_NOWHERE.ISO-8859-1", false}}) {
    SCOPED_TRACE(c.locale);
    PtyOptions options;
    options.working_directory = directory.Path();
    options.locale = c.locale;
    ExpectPromptInCodeset(options, c.utf8);
  }
}

// The codeset is LC_CTYPE's, whichever variable names it and whatever the
// other categories name: one that is not installed is no reason to doubt
// the terminal's UTF-8.
TEST(LocaleRun, TheCodesetIsThatOfTheCharacterCategory) {
  const locale_t installed = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (installed == static_cast<locale_t>(0)) GTEST_SKIP() << "the C.UTF-8 locale is not installed";
  freelocale(installed);
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", ReadData("full_run/DBRIDGE.CFG"));
  struct Case {
    const char* lang;
    std::vector<std::string> environment;
    bool utf8;
  };
  const Case cases[] = {
      {"C.UTF-8", {"LC_MESSAGES=xx_NOWHERE.ISO-8859-1", "LC_TIME=xx_NOWHERE"}, true},
      {"C.UTF-8", {"LC_CTYPE=C"}, false},
      {"C", {"LC_CTYPE=C.UTF-8", "LC_COLLATE=xx_NOWHERE.ISO-8859-1"}, true},
      {"C", {"LC_ALL=C.UTF-8", "LC_CTYPE=C"}, true},
      {"C.UTF-8", {"LC_ALL=C"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LANG=") + c.lang + " " + c.environment.front());
    PtyOptions options;
    options.working_directory = directory.Path();
    options.locale = c.lang;
    options.environment = c.environment;
    ExpectPromptInCodeset(options, c.utf8);
  }
}

}  // namespace
