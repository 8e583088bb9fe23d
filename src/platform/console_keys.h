// The keys of a Windows console: one key record (virtual key, scan code,
// UTF-16 character, modifier state) to the PC keystroke it stands for.
// Pure, and free of <windows.h>: the record comes as a plain struct whose
// fields and bits have the console's own values.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Bits of a key record's control key state.
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr std::uint32_t kShiftPressed = 0x0010;

// The virtual keys given a meaning here.
inline constexpr std::uint16_t kVkCancel = 0x03;  // Ctrl-Break
inline constexpr std::uint16_t kVkBack = 0x08;
inline constexpr std::uint16_t kVkTab = 0x09;
inline constexpr std::uint16_t kVkReturn = 0x0D;
inline constexpr std::uint16_t kVkMenu = 0x12;  // Alt
inline constexpr std::uint16_t kVkEscape = 0x1B;
inline constexpr std::uint16_t kVkPrior = 0x21;  // Page Up
inline constexpr std::uint16_t kVkNext = 0x22;   // Page Down
inline constexpr std::uint16_t kVkEnd = 0x23;
inline constexpr std::uint16_t kVkHome = 0x24;
inline constexpr std::uint16_t kVkLeft = 0x25;
inline constexpr std::uint16_t kVkUp = 0x26;
inline constexpr std::uint16_t kVkRight = 0x27;
inline constexpr std::uint16_t kVkDown = 0x28;
inline constexpr std::uint16_t kVkInsert = 0x2D;
inline constexpr std::uint16_t kVkDelete = 0x2E;
inline constexpr std::uint16_t kVkF1 = 0x70;
inline constexpr std::uint16_t kVkF12 = 0x7B;

// One KEY_EVENT_RECORD, field for field.
struct ConsoleKeyRecord {
  bool key_down = true;
  std::uint16_t virtual_key = 0;
  std::uint16_t scan = 0;
  char16_t character = 0;
  std::uint32_t control_state = 0;
};

// What a key record means to the program: nothing (a key let go, a
// modifier alone, a character code page 437 lacks), a keystroke, or the
// break (Ctrl-C read as a key).
enum class ConsoleKeyMeaning { Nothing, Keystroke, Break };

struct ConsoleKey {
  ConsoleKeyMeaning meaning = ConsoleKeyMeaning::Nothing;
  Keystroke keystroke;
};

// The meaning of one key record; its repeat count is the caller's.
ConsoleKey TranslateConsoleKey(const ConsoleKeyRecord& record);
