// Windows console key records to PC keystrokes: the records are those wine's
// console and Windows give for each key (wine's Esc has no character, its
// characters beyond ASCII no virtual key), the modifiers as the state bits.
#include "platform/console_keys.h"

#include <gtest/gtest.h>

namespace {

// Ctrl and Alt are each held by the left key's bit alone; the right-hand bits occur here only
// through kAltGr.
constexpr std::uint32_t kCtrl = kLeftCtrlPressed;
constexpr std::uint32_t kAlt = kLeftAltPressed;
constexpr std::uint32_t kShift = kShiftPressed;
// AltGr arrives as left Ctrl plus right Alt, so its state holds a Ctrl bit and an Alt bit at once.
// The AltGr rows pin that the pair still types: 'Q' with '@' gives '@', while kAlt with 'x' gives
// nothing.
constexpr std::uint32_t kAltGr = kLeftCtrlPressed | kRightAltPressed;

TEST(TranslateConsoleKey, GivesThePcKeystroke) {
  struct Case {
    const char* label;
    // In order: whether the key went down, virtual key, scan code, UTF-16 character, modifier
    // bits.
    ConsoleKeyRecord record;
    ConsoleKeyMeaning meaning;
    Keystroke keystroke;
  };
  using M = ConsoleKeyMeaning;
  // Neighbouring rows mark the borders between outcomes. Character 0x03 is the break from 'C' but
  // nothing from kVkCancel, and Ctrl-2, whose scan code is 0x03, stays a keystroke. Modifiers can
  // replace the scan code: Left's 0x4B becomes 0x73 with Ctrl. A release counts only for kVkMenu
  // carrying a character.
  const Case cases[] = {
      {"a letter", {true, 'A', 0x1E, u'a', 0}, M::Keystroke, {'a', 0x1E}},
      {"a capital with Shift", {true, 'A', 0x1E, u'A', kShift}, M::Keystroke, {'A', 0x1E}},
      {"Enter", {true, kVkReturn, 0x1C, u'\r', 0}, M::Keystroke, {'\r', 0x1C}},
      {"Ctrl-Enter gives LF", {true, kVkReturn, 0x1C, u'\n', kCtrl}, M::Keystroke, {'\n', 0x1C}},
      {"Backspace", {true, kVkBack, 0x0E, u'\b', 0}, M::Keystroke, {'\b', 0x0E}},
      {"Ctrl-Backspace gives DEL", {true, kVkBack, 0x0E, 0x7F, kCtrl}, M::Keystroke, {0x7F, 0x0E}},
      {"Esc without a character (wine)", {true, kVkEscape, 0x01, 0, 0}, M::Keystroke, {0x1B, 0x01}},
      {"Esc with its character (Windows)",
       {true, kVkEscape, 0x01, 0x1B, 0},
       M::Keystroke,
       {0x1B, 0x01}},
      {"Tab", {true, kVkTab, 0x0F, u'\t', 0}, M::Keystroke, {'\t', 0x0F}},
      {"Shift-Tab", {true, kVkTab, 0x0F, u'\t', kShift}, M::Keystroke, {0, 0x0F}},
      {"Ctrl-A erases the line", {true, 'A', 0x1E, 0x01, kCtrl}, M::Keystroke, {0x01, 0x1E}},
      {"Ctrl-H is Backspace's byte", {true, 'H', 0x23, 0x08, kCtrl}, M::Keystroke, {0x08, 0x23}},
      {"Ctrl-2 is Ctrl-@, not the break", {true, '2', 0x03, 0, kCtrl}, M::Keystroke, {0, 0x03}},
      {"Up", {true, kVkUp, 0x48, 0, 0}, M::Keystroke, {0, 0x48}},
      {"Ctrl-Left", {true, kVkLeft, 0x4B, 0, kCtrl}, M::Keystroke, {0, 0x73}},
      {"Alt-Down", {true, kVkDown, 0x50, 0, kAlt}, M::Keystroke, {0, 0xA0}},
      {"Home", {true, kVkHome, 0x47, 0, 0}, M::Keystroke, {0, 0x47}},
      {"End", {true, kVkEnd, 0x4F, 0, 0}, M::Keystroke, {0, 0x4F}},
      {"Delete", {true, kVkDelete, 0x53, 0, 0}, M::Keystroke, {0, 0x53}},
      {"Ctrl-Page Down", {true, kVkNext, 0x51, 0, kCtrl}, M::Keystroke, {0, 0x76}},
      {"F1", {true, kVkF1, 0x3B, 0, 0}, M::Keystroke, {0, 0x3B}},
      {"Shift-F1", {true, kVkF1, 0x3B, 0, kShift}, M::Keystroke, {0, 0x54}},
      {"F12", {true, kVkF12, 0x58, 0, 0}, M::Keystroke, {0, 0x86}},
      {"Alt-F12", {true, kVkF12, 0x58, 0, kAlt}, M::Keystroke, {0, 0x8C}},
      {"an accented letter without a key (wine)",
       {true, 0, 0, u'\u00e9', 0},
       M::Keystroke,
       {0x82, 0}},
      {"an accented letter from its key",
       {true, 0xBA, 0x1A, u'\u00fc', 0},
       M::Keystroke,
       {0x81, 0}},
      {"a box line", {true, 0, 0, u'\u2554', 0}, M::Keystroke, {0xC9, 0}},
      {"AltGr types its character", {true, 'Q', 0x10, u'@', kAltGr}, M::Keystroke, {'@', 0x10}},
      {"AltGr's character beyond ASCII",
       {true, 'E', 0x12, u'\u00e9', kAltGr},
       M::Keystroke,
       {0x82, 0}},
      {"Alt with a letter is no key", {true, 'X', 0x2D, u'x', kAlt}, M::Nothing, {}},
      {"a character code page 437 lacks", {true, 0, 0, u'\u20ac', 0}, M::Nothing, {}},
      {"a smiley is no control key", {true, 0, 0, u'\u263a', 0}, M::Nothing, {}},
      {"half of a character beyond the BMP", {true, 0, 0, u'\xd83d', 0}, M::Nothing, {}},
      {"Shift alone", {true, 0x10, 0x2A, 0, kShift}, M::Nothing, {}},
      {"a key let go", {false, 'A', 0x1E, u'a', 0}, M::Nothing, {}},
      {"Alt let go with a character typed on the keypad",
       {false, kVkMenu, 0x38, u'\u00e9', 0},
       M::Keystroke,
       {0x82, 0}},
      {"Alt let go alone", {false, kVkMenu, 0x38, 0, 0}, M::Nothing, {}},
      {"Ctrl-C as a key is the break", {true, 'C', 0x2E, 0x03, kCtrl}, M::Break, {}},
      {"Ctrl-Break is the control handler's", {true, kVkCancel, 0x46, 0x03, kCtrl}, M::Nothing, {}},
  };
  for (const Case& c : cases) {
    // The rows share the same expectations, so only the label tells which one failed.
    SCOPED_TRACE(c.label);
    const ConsoleKey key = TranslateConsoleKey(c.record);
    EXPECT_EQ(key.meaning, c.meaning);
    // Rows for Nothing and Break leave the keystroke as {}, which is a filler and no promise about
    // what the call returns there.
    if (c.meaning == M::Keystroke) {
      EXPECT_EQ(key.keystroke.character, c.keystroke.character);
      // Up and Home both have character 0, so the scan code alone tells them apart.
      EXPECT_EQ(key.keystroke.scan, c.keystroke.scan);
    }
  }
}

}  // namespace
