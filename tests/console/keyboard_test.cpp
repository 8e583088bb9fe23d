// The keyboard on the fake platform: key bytes, type-ahead and its flushing,
// the line editor's keys, limit and template, its echo inside small windows,
// and the break and stop signals at key reads and console writes.
#include "console/keyboard.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "console/screen.h"
#include "support/fake_platform.h"
#include "support/screen_picture.h"
#include "text/program_stop.h"
#include "text/text_file.h"

namespace {

// One arrival of keys in a script: typed text or a single keystroke.
struct Arrival {
  // Both constructors convert implicitly, so a script can mix plain strings and keystrokes in one
  // brace list. The text ends at its first zero byte, so an extended key has to come as a
  // Keystroke.
  Arrival(const char* typed) : text(typed) {}
  Arrival(Keystroke keystroke) : key(keystroke), is_key(true) {}
  std::string text;
  Keystroke key;
  bool is_key = false;
};

void Script(FakePlatform& fake, const std::vector<Arrival>& arrivals) {
  for (const Arrival& arrival : arrivals) {
    if (arrival.is_key) {
      fake.Key(arrival.key);
    } else {
      fake.Type(arrival.text);
    }
  }
}

std::string ReadAnswer() {
  const ShortString answer = ReadLine(ConsoleInput);
  CheckIo();
  return AsStd(answer);
}

// Rows come back at full width, padded with blanks. Blanks really typed at the end go too, so no
// expected echo may end in one.
std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest() : fake(40, 5) {}
  void SetUp() override { StartFakeConsole(fake); }
  FakePlatform fake;
};

TEST_F(KeyboardTest, KeyBytes) {
  struct Case {
    const char* label;
    std::vector<Arrival> arrivals;
    std::vector<std::uint8_t> bytes;
  };
  // Only character 0 marks an extended key: F1 is 0 with scan code 0x3B and reads as two bytes, 0
  // with 0 reads as 3, and 0xE0 reads as itself with its scan code 0x48 dropped.
  const Case cases[] = {
      {"a character", {"a"}, {'a'}},
      {"an extended key gives 0, then its scan code", {kKeyF1}, {0, 0x3B}},
      {"the break keystroke reads as Ctrl-C", {Keystroke{0, 0}}, {3}},
      {"the byte 0xE0 with a scan code is a character", {Keystroke{0xE0, 0x48}}, {0xE0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Script(fake, c.arrivals);
    for (std::uint8_t expected : c.bytes) EXPECT_EQ(GetKey(), expected);
    // The cases share one fake, so a byte left over, a held scan code included, would be read by
    // the next case.
    EXPECT_FALSE(KeyWaiting());
  }
}

TEST_F(KeyboardTest, KeyWaitingConsumesNothing) {
  fake.TypeAt(0, "a");
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyboardTest, FlushKeyboardDropsKeysTypedDuringAPause) {
  // The keys arrive at 100, inside the pause of 500, so all three are queued when it ends; the
  // ASSERT shows that the flush has something to drop.
  fake.TypeAt(100, "99\r");
  PauseMs(500);
  ASSERT_TRUE(KeyWaiting());
  FlushKeyboard();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(fake.QueuedKeys(), 0u);

  // The held second byte of an extended key is not the flush's business.
  PendingScanCode = 0x3B;
  FlushKeyboard();
  EXPECT_EQ(PendingScanCode, 0x3B);
  EXPECT_TRUE(KeyWaiting());
  PendingScanCode = 0;

  fake.Type("5\r");
  EXPECT_EQ(ReadAnswer(), "5");
}

TEST(LineEditor, Keys) {
  struct Case {
    const char* label;
    std::vector<Arrival> arrivals;
    const char* answer;
    const char* echo;
  };
  // A hex escape takes in every hex digit that follows it, so strings are split where a typed c or
  // d comes next. F1's second byte, 0x3B, is also the semicolon, which would turn up in the answer
  // if the editor dropped only the leading 0.
  const Case cases[] = {
      {"printable keys are stored and echoed", {"hello world\r"}, "hello world", "hello world"},
      {"Enter alone gives the empty text", {"\r"}, "", ""},
      {"Backspace erases one character", {"abc\b\r"}, "ab", "ab"},
      {"Backspace with nothing typed changes nothing", {"\b\bx\r"}, "x", "x"},
      {"Ctrl-S erases like Backspace", {"abc\x13\x13\r"}, "a", "a"},
      {"Esc erases the whole line", {"abc\x1b", "d\r"}, "d", "d"},
      {"Ctrl-Backspace erases the whole line", {"abc\x7f", "xy\r"}, "xy", "xy"},
      {"Ctrl-A erases the whole line", {"abc\x01", "z\r"}, "z", "z"},
      {"Tab, Ctrl-C, Ctrl-Z and BEL are ignored",
       {"a\tb\x03"
        "c\x1a"
        "d\x07\r"},
       "abcd",
       "abcd"},
      {"extended keys are ignored with their scan codes",
       {"a", kKeyF1, kKeyLeft, kKeyHome, kKeyDelete, kKeyUp, "b\r"},
       "ab",
       "ab"},
      {"bytes above 127 are stored", {"\x82t\xe9\r"}, "\x82t\xe9", "\x82t\xe9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform fake(40, 5);
    StartFakeConsole(fake);
    Script(fake, c.arrivals);
    EXPECT_EQ(ReadAnswer(), c.answer);
    EXPECT_EQ(TrimRight(fake.RowText(0)), c.echo);
    EXPECT_EQ(fake.Cursor(), (CellPosition{0, 1}));
    EXPECT_EQ(fake.beeps, 0);
    EXPECT_EQ(fake.UndeliveredEvents(), 0u);
  }
}

TEST_F(KeyboardTest, EscTakesTheCursorBackWhereTypingBegan) {
  fake.Cursor() = {10, 2};
  fake.Type("abc\x1b");
  // A second arrival, so that the editor has to wait between Esc and Enter. The hook looks at the
  // screen in that second wait, because Enter then moves the cursor on and the place where Esc
  // left it would be lost.
  fake.Type("\r");
  std::string row_at_second_wait;
  CellPosition cursor_at_second_wait;
  fake.on_wait = [&](FakePlatform& seen) {
    if (seen.waits != 2) return;
    row_at_second_wait = seen.RowText(2);
    cursor_at_second_wait = seen.Cursor();
  };
  EXPECT_EQ(ReadAnswer(), "");
  EXPECT_EQ(row_at_second_wait, std::string(40, ' '));
  EXPECT_EQ(cursor_at_second_wait, (CellPosition{10, 2}));
}

TEST(KeyboardLimit, A130CharacterLineKeepsTheFirst126) {
  FakePlatform fake;
  StartFakeConsole(fake);
  std::string typed;
  for (int i = 0; i < 130; ++i) typed.push_back(static_cast<char>('A' + i % 26));
  fake.Type(typed + "\r");
  const std::string answer = ReadAnswer();
  EXPECT_EQ(answer, typed.substr(0, 126));
  // Echoed: 80 on the first row, 46 on the second, nothing of the rest.
  EXPECT_EQ(fake.RowText(0), typed.substr(0, 80));
  EXPECT_EQ(TrimRight(fake.RowText(1)), typed.substr(80, 46));
  EXPECT_EQ(fake.Cursor(), (CellPosition{0, 2}));
  EXPECT_EQ(fake.beeps, 0);
  EXPECT_EQ(LineLimit, 126);
}

TEST(KeyboardLimit, AShorterLimitHoldsForOneLine) {
  FakePlatform fake;
  StartFakeConsole(fake);
  // The limit is used up by one read: the first line is cut to abc, the read puts LineLimit back
  // to 126, and the same keys then give all six characters.
  LineLimit = 3;
  fake.Type("abcdef\r");
  fake.Type("abcdef\r");
  EXPECT_EQ(ReadAnswer(), "abc");
  EXPECT_EQ(LineLimit, 126);
  EXPECT_EQ(ReadAnswer(), "abcdef");
}

TEST(LineEditor, TemplateRecall) {
  struct Case {
    const char* label;
    std::vector<const char*> earlier_lines;
    const char* keys;
    const char* answer;
  };
  // The template is the last line, matched by position: after 12345, typing ab covers the first
  // two places and Ctrl-F adds 345. Typed characters enter the template at once and erasing leaves
  // them there, so q, Esc, Ctrl-F over xyz gives qyz. In the last case the empty answer ends the
  // template at 0, typing xyz moves its end to 3, and the older d to j stay out of reach.
  const Case cases[] = {
      {"Ctrl-F shows the previous answer again", {"1000\r"}, "\x06\r", "1000"},
      {"Ctrl-D shows one character", {"1000\r"}, "\x04\r", "1"},
      {"Ctrl-F after typing recalls the rest", {"12345\r"}, "ab\x06\r", "ab345"},
      {"Ctrl-D stops at the template's end", {"12\r"}, "\x04\x04\x04x\r", "12x"},
      {"Ctrl-F on the first line brings back erased characters",
       {},
       "abcdef\b\b\b\x06\r",
       "abcdef"},
      {"a shorter answer ends the template", {"abcdef\r", "xy\r"}, "\x06\r", "xy"},
      {"an empty answer leaves nothing to recall", {"abc\r", "\r"}, "\x06\x04\r", ""},
      {"typed characters replace the template's", {"xyz\r"}, "q\x1b\x06\r", "qyz"},
      {"recall stops at the end of what was typed, not at an older line's end",
       {"abcdefghij\r", "\r"},
       "xyz\b\b\b\x06\r",
       "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform fake(40, 5);
    StartFakeConsole(fake);
    for (const char* line : c.earlier_lines) {
      fake.Type(line);
      ReadAnswer();
    }
    // The earlier lines were echoed too; clearing them puts the last answer's echo on row 0, where
    // it is compared.
    ClearWindow();
    fake.Type(c.keys);
    EXPECT_EQ(ReadAnswer(), c.answer);
    EXPECT_EQ(TrimRight(fake.RowText(0)), c.answer);  // the recalled characters are echoed
  }
}

TEST(KeyboardEcho, WrapsAndScrollsInAOneRowWindow) {
  FakePlatform fake(10, 3);
  StartFakeConsole(fake);
  for (int column = 0; column < 10; ++column) {
    fake.At(column, 0) = fake.At(column, 2) = Cell{'.', 7};
  }
  // One row of five cells, columns 2 to 6 of row 1. The wrap after e scrolls abcde out, leaving
  // fg; Enter scrolls again and leaves the row blank. The dots above and below must not move.
  SetWindow(3, 2, 7, 2);
  fake.Type("abcdefg");
  fake.Type("\r");
  std::string picture_at_second_wait;
  fake.on_wait = [&](FakePlatform& seen) {
    if (seen.waits == 2) picture_at_second_wait = ScreenPicture(seen, 0, 2);
  };
  EXPECT_EQ(ReadAnswer(), "abcdefg");
  EXPECT_EQ(picture_at_second_wait,
            "..........\n"
            "  fg      \n"
            "..........\n");
  EXPECT_EQ(ScreenPicture(fake, 0, 2),
            "..........\n"
            "          \n"
            "..........\n");
}

TEST(KeyboardEcho, CharactersErasedAfterAWrapStayOnTheEarlierRow) {
  FakePlatform fake(10, 4);
  StartFakeConsole(fake);
  // Five columns wide: abcde fills row 0 and fg starts row 1. Two backspaces erase g and f; the
  // third takes e from the answer, but the cursor stands in column 0 and does not go back up, so e
  // stays on the screen.
  SetWindow(1, 1, 5, 3);
  fake.Type("abcdefg\b\b\b\r");
  EXPECT_EQ(ReadAnswer(), "abcd");
  EXPECT_EQ(ScreenPicture(fake, 0, 2),
            "abcde     \n"
            "          \n"
            "          \n");
  EXPECT_EQ(fake.Cursor(), (CellPosition{0, 2}));
}

TEST(KeyboardStops, BreaksAndStopSignals) {
  struct Case {
    const char* label;
    std::function<void(FakePlatform&)> script;
    std::function<void()> body;
    // 255 for a break, 128 plus the signal's number for a stop signal: SIGTERM is 15 and gives
    // 143.
    std::uint8_t exit_code;
    const char* row;  // the first row afterwards, trailing blanks dropped
  };
  const Case cases[] = {
      {"a break while a line is typed",
       [](FakePlatform& f) {
         f.Type("ab");
         f.Break();
         f.Type("cd\r");
       },
       [] { ReadAnswer(); }, 255, "ab^C"},
      {"a break before a console write, with keys and a scan code held",
       [](FakePlatform& f) {
         // The break is there before the body runs, yet Hello is shown ahead of the ^C. The queued
         // xyz and the held scan code have to be gone after the stop.
         f.Break(0);
         f.TypeAt(0, "xyz");
         PendingScanCode = 0x48;
       },
       [] {
         WriteText(ConsoleOutput, ToShortString("Hello"));
         CheckIo();
       },
       255, "Hello^C"},
      {"a break before the console output closes, with nothing left to show",
       [](FakePlatform& f) { f.Break(0); },
       [] {
         CloseFile(ConsoleOutput);
         CheckIo();
       },
       255, "^C"},
      {"a break ends an idle wait and is acted on at the stop", [](FakePlatform& f) { f.Break(); },
       [] { WaitForKey(); }, 255, "^C"},
      {"a hangup at a key read", [](FakePlatform& f) { f.StopSignal(SIGHUP); },
       [] { ReadAnswer(); }, 128 + SIGHUP, ""},
      {"a terminate signal in an idle wait", [](FakePlatform& f) { f.StopSignal(SIGTERM); },
       [] { WaitForKey(); }, 128 + SIGTERM, ""},
      {"a terminate signal at a console write, without echo",
       [](FakePlatform& f) { f.StopSignal(SIGTERM, 0); },
       [] {
         WriteText(ConsoleOutput, ToShortString("Hello"));
         CheckIo();
       },
       128 + SIGTERM, "Hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakePlatform local(40, 5);
    StartFakeConsole(local);
    c.script(local);
    const StopRecord record = RunUntilStop(c.body);
    EXPECT_EQ(record.exit_code, c.exit_code);
    EXPECT_FALSE(record.runtime_error);
    EXPECT_EQ(TrimRight(local.RowText(0)), c.row);
    // A break shows ^C, starts a new row and drops waiting keys and a held scan code; the stop
    // signals add nothing to the row.
    if (c.exit_code == 255) {
      EXPECT_EQ(local.Cursor(), (CellPosition{0, 1}));  // after ^C, CR and LF
      EXPECT_EQ(local.QueuedKeys(), 0u);
      EXPECT_EQ(PendingScanCode, 0);
    }
    EXPECT_FALSE(BreakPending);
    // The exit hook gave the break key back: a late break is not taken.
    ASSERT_NE(local.break_handler, nullptr);
    local.break_handler();
    EXPECT_FALSE(BreakPending);
  }
}

// The fake never blocks: code that waits for keys the script does not give,
// or spins on KeyWaiting, fails the test and is unwound.
void WaitForAKeyNeverTyped() {
  FakePlatform fake;
  StartFakeConsole(fake);
  fake.Type("a");
  GetKey();
  // The first GetKey takes the a, the second finds the script at its end: the fake records a test
  // failure and throws. The exception is caught here, so only that recorded failure reaches the
  // caller.
  try {
    GetKey();
  } catch (const ScriptExhausted&) {
  }
}

void SpinOnKeyWaiting() {
  FakePlatform fake;
  StartFakeConsole(fake);
  try {
    while (!KeyWaiting()) {
    }
  } catch (const ScriptExhausted&) {
  }
}

TEST(FakeKeyboard, RunningOutOfKeysFailsInsteadOfHanging) {
  // The macro intercepts the failures and passes only for exactly one non-fatal failure whose text
  // holds the given words, so the expected failure does not fail this test.
  EXPECT_NONFATAL_FAILURE(WaitForAKeyNeverTyped(), "the script has nothing more");
  EXPECT_NONFATAL_FAILURE(SpinOnKeyWaiting(), "without a wait or a pause");
}

}  // namespace
