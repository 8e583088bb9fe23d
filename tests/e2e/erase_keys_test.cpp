// The erase keys of the real kalvor's line editor on a pseudo-terminal
// whose erase character is DEL (the default), ^H or another one: Ctrl-H and
// the terminal's own erase character erase one character, the other erase
// keys act as each terminal sends them. What is left of the typed origin
// line is read back from REDOVO.CNF. A Return sent as CR LF answers one
// question, not two, and the terminal's own replies (mouse reports, answers
// to queries) that reach a prompt leave nothing in its answer.
#include <chrono>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/run_table.h"
#include "support/scratch_directory.h"

namespace {

using std::chrono::seconds;

constexpr seconds kPromptDeadline(30);

struct EraseCase {
  const char* name;
  const char* erase;   // the terminal's erase character for stty
  const char* before;  // typed, then shown, before the key
  const char* key;
  const char* after_key;  // what the prompt's line shows then; "" for nothing
  const char* rest;       // typed after, Enter included
};

void PrintTo(const EraseCase& row, std::ostream* out) { *out << row.name; }

const EraseCase kCases[] = {
    {"CtrlHWithEraseDel", "^?", "Harbour Lightx", "\b", "Harbour Light", "s\r"},
    {"CtrlHWithEraseCtrlH", "^H", "Harbour Lightx", "\b", "Harbour Light", "s\r"},
    {"DelWithEraseDel", "^?", "Harbour Lightx", "\x7f", "Harbour Light", "s\r"},
    {"DelWithEraseCtrlHErasesTheLine", "^H", "Wrong", "\x7f", "", "Harbour Lights\r"},
    {"EscErasesTheLine", "^?", "Wrong", "\x1b", "", "Harbour Lights\r"},
    {"CtrlAErasesTheLine", "^?", "Wrong", "\x01", "", "Harbour Lights\r"},
    {"CtrlXWithEraseCtrlX", "^X", "Harbour Lightx", "\x18", "Harbour Light", "s\r"},
    {"HashWithEraseHash", "#", "Harbour Lightx", "#", "Harbour Light", "s\r"},
    {"DelWithEraseCtrlXErasesTheLine", "^X", "Wrong", "\x7f", "", "Harbour Lights\r"},
};

// The line of REDOVO.CNF below its origin line's heading.
std::string OriginLine(const std::string& target) {
  const std::string heading = "to here->|\r\n";
  const size_t at = target.find(heading);
  if (at == std::string::npos) return "(no origin heading)";
  const size_t start = at + heading.size();
  return target.substr(start, target.find("\r\n", start) - start);
}

class EraseKeys : public testing::TestWithParam<EraseCase> {};

TEST_P(EraseKeys, LeaveTheLineTheyShow) {
  const EraseCase& c = GetParam();
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  ASSERT_TRUE(terminal.Start(
      {"/bin/sh", "-c", std::string("stty erase '") + c.erase + "'; exec \"$0\"", KALVOR_BINARY},
      options));
  const RunStep to_origin[] = {{"Is this ok ? ", "n\r"}};
  ASSERT_TRUE(AnswerSteps(terminal, to_origin, kPromptDeadline));
  const std::string prompt = "Enter the new ORIGIN line :";
  ASSERT_TRUE(terminal.WaitForText(prompt, kPromptDeadline));
  ASSERT_TRUE(terminal.Type(c.before));
  ASSERT_TRUE(terminal.WaitForText(c.before, kPromptDeadline));
  ASSERT_TRUE(terminal.Type(c.key));
  const std::string before = c.before;
  const std::string after = c.after_key;
  // Only the line's text changes: the erased part leaves the screen.
  auto shows = [&](const std::string& text) {
    for (int row = 1; row <= terminal.Rows(); ++row) {
      if (terminal.Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(terminal.WaitUntil([&] { return !shows(before) && (after.empty() || shows(after)); },
                                 "the line shown as \"" + after + "\"", kPromptDeadline));
  ASSERT_TRUE(terminal.Type(c.rest));
  ASSERT_TRUE(
      AnswerSteps(terminal, std::span<const RunStep>(kTwoAreaRun).subspan(2), kPromptDeadline));
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_EQ(terminal.End().exit_code, 0);
  EXPECT_EQ(OriginLine(directory.ReadFile("REDOVO.CNF")), "Harbour Lights");
}

INSTANTIATE_TEST_SUITE_P(Terminals, EraseKeys, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EraseCase>& row) {
                           return std::string(row.param.name);
                         });

// The two-area run with an old REDOVO.CNF, each question answered with its
// keys in turn (overwrite, origin, level, FIDONEWS, CHESS), and a space for
// each notes page; the levels REDOVO.CNF gives the two areas.
void ExpectTwoAreaLevels(const std::vector<std::string>& answers, const char* fidonews,
                         const char* chess) {
  ScratchDirectory directory;
  directory.WriteFile("DBRIDGE.CFG", kTwoAreaConfiguration);
  directory.WriteFile("REDOVO.CNF", kTwoAreaOldTarget);
  PtyTerminal terminal;
  PtyOptions options;
  options.working_directory = directory.Path();
  ASSERT_TRUE(terminal.Start({KALVOR_BINARY}, options));
  ASSERT_EQ(answers.size(), 5u);
  const auto run = ThenNotesPages({
      {"shall I overwrite it <y/N> ? ", answers[0].c_str()},
      {"Is this ok ? ", answers[1].c_str()},
      {"Enter a DEFAULT echomail security level : ", answers[2].c_str()},
      {"Echo Area | FIDONEWS |", answers[3].c_str()},
      {"Echo Area | CHESS |", answers[4].c_str()},
  });
  ASSERT_TRUE(AnswerSteps(terminal, run, kPromptDeadline));
  ASSERT_TRUE(terminal.WaitForExit(kPromptDeadline));
  EXPECT_EQ(terminal.End().exit_code, 0);
  const std::string target = directory.ReadFile("REDOVO.CNF");
  for (const std::string& entry : {"FIDONEWS             <" + std::string(fidonews) + ">\r\n",
                                   "CHESS                <" + std::string(chess) + ">\r\n"}) {
    EXPECT_NE(target.find(entry), std::string::npos) << entry << " in\n" << target;
  }
}

// A terminal or telnet client that sends CR LF for Return: every answer
// ends with both, and each still answers its own question.
TEST(EnterKey, CrLfAnswersOneQuestion) {
  ExpectTwoAreaLevels({"y\r\n", "\r\n", "10\r\n", "11\r\n", "22\r\n"}, "11", "22");
}

// Replies a terminal sends on its own, typed between the two digits of the
// default level: the areas get level 10 all the same.
TEST(TerminalReplies, LeaveNothingInTheAnswer) {
  struct Case {
    const char* label;
    const char* reply;
  };
  const Case cases[] = {
      {"X10 mouse report", "\x1b[M !!"},
      {"OSC colour reply ended by BEL", "\x1b]10;rgb:ff/ff/ff\x07"},
      {"OSC colour reply ended by ST", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
      {"DCS status reply", "\x1bP1$r0m\x1b\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectTwoAreaLevels({"y\r", "\r", std::string("1") + c.reply + "0\r", "\r", "\r"}, "10", "10");
  }
}

}  // namespace
