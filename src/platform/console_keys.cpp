// Windows console keys to PC keystrokes: the editing keys by their virtual
// key (wine's console gives Esc no character), the extended keys with the
// PC's scan codes for each modifier, typed characters to code page 437
// whatever the console's code page.
#include "platform/console_keys.h"

#include <optional>

#include "platform/cp437.h"
#include "platform/pc_keys.h"
#include "text/control_bytes.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(90);

namespace {

constexpr char16_t kCtrlC = 3;

const ExtendedKey* ExtendedKeyOf(std::uint16_t virtual_key) {
  switch (virtual_key) {
    case kVkUp: return &kUp;
    case kVkDown: return &kDown;
    case kVkLeft: return &kLeft;
    case kVkRight: return &kRight;
    case kVkHome: return &kHome;
    case kVkEnd: return &kEnd;
    case kVkPrior: return &kPageUp;
    case kVkNext: return &kPageDown;
    case kVkInsert: return &kInsert;
    case kVkDelete: return &kDelete;
    default: break;
  }
  if (virtual_key >= kVkF1 && virtual_key <= kVkF12) return &kFunction[virtual_key - kVkF1];
  return nullptr;
}

ConsoleKey Key(std::uint8_t character, std::uint8_t scan) {
  return {ConsoleKeyMeaning::Keystroke, Keystroke{character, scan}};
}

// A typed character: its code page 437 byte, with the key's scan code where
// the PC gives one (an ASCII character from a key); nothing where the code
// page has no such character. A UTF-16 surrogate is half of a character
// beyond the code page: nothing either.
ConsoleKey Typed(char16_t character, std::uint16_t scan) {
  if (character >= 0xD800 && character <= 0xDFFF) return {};
  const std::optional<std::uint8_t> byte = Cp437FromCodePoint(character);
  if (!byte) return {};
  return Key(*byte, *byte < 0x80 ? static_cast<std::uint8_t>(scan) : 0);
}

}  // namespace

ConsoleKey TranslateConsoleKey(const ConsoleKeyRecord& record) {
  const bool shift = (record.control_state & kShiftPressed) != 0;
  const bool ctrl = (record.control_state & (kLeftCtrlPressed | kRightCtrlPressed)) != 0;
  const bool alt = (record.control_state & (kLeftAltPressed | kRightAltPressed)) != 0;
  const char16_t character = record.character;

  if (!record.key_down) {
    // A character typed as Alt and its number on the keypad comes with Alt
    // let go; every other key acts when pressed.
    if (record.virtual_key == kVkMenu && character != 0) return Typed(character, 0);
    return {};
  }
  // Ctrl-Break also reaches the control handler, which makes it the break.
  if (record.virtual_key == kVkCancel) return {};
  // Ctrl-C comes as a key only where the console does not process it.
  if (character == kCtrlC) return {ConsoleKeyMeaning::Break, {}};

  if (const ExtendedKey* key = ExtendedKeyOf(record.virtual_key)) {
    return Key(0, ExtendedScan(*key, shift, ctrl, alt));
  }
  switch (record.virtual_key) {
    case kVkEscape: return Key(kEscape, 0x01);
    case kVkReturn:
      // Ctrl-Enter gives LF, as on the PC; the line editor ignores it.
      return Key(character == kLineFeed ? kLineFeed : kCarriageReturn, 0x1C);
    case kVkBack:
      // Ctrl-Backspace gives DEL, as on the PC.
      return Key(character == kDel ? kDel : kBackspace, 0x0E);
    case kVkTab:
      if (shift && !ctrl && !alt) return Key(0, 0x0F);  // Shift-Tab
      return Key(kTab, 0x0F);
    default: break;
  }
  if (character == 0) {
    // Ctrl-@ (Ctrl-2) as on the PC; a 0000h keystroke would be the break.
    if (ctrl && record.virtual_key == '2') return Key(0, 0x03);
    return {};  // a modifier alone, or Alt with a key that gives nothing
  }
  // Alt with a printable key is no key of this program. AltGr, which the
  // console reports as Ctrl and Alt together, types characters.
  if (alt && !ctrl && character >= 0x20) return {};
  if (character < 0x20)
    return Key(static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(record.scan));
  return Typed(character, record.scan);
}
