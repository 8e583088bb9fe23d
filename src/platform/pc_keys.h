// The PC's extended keys: the scan code each gives plain and with Shift,
// Ctrl and Alt, shared by every platform that turns its keys into PC
// keystrokes. Constant tables only.
#pragma once

#include <cstdint>

// PC scan codes of an extended key, plain and with Shift, Ctrl and Alt
// (0: the PC has no such keystroke; the plain one is given).
struct ExtendedKey {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

inline constexpr ExtendedKey kUp = {0x48, 0x48, 0x8D, 0x98};
inline constexpr ExtendedKey kDown = {0x50, 0x50, 0x91, 0xA0};
inline constexpr ExtendedKey kLeft = {0x4B, 0x4B, 0x73, 0x9B};
inline constexpr ExtendedKey kRight = {0x4D, 0x4D, 0x74, 0x9D};
inline constexpr ExtendedKey kHome = {0x47, 0x47, 0x77, 0x97};
inline constexpr ExtendedKey kEnd = {0x4F, 0x4F, 0x75, 0x9F};
inline constexpr ExtendedKey kPageUp = {0x49, 0x49, 0x84, 0x99};
inline constexpr ExtendedKey kPageDown = {0x51, 0x51, 0x76, 0xA1};
inline constexpr ExtendedKey kInsert = {0x52, 0x52, 0x92, 0xA2};
inline constexpr ExtendedKey kDelete = {0x53, 0x53, 0x93, 0xA3};
inline constexpr ExtendedKey kBackTab = {0x0F, 0x0F, 0x0F, 0x0F};

// F1 to F12: Shift, Ctrl and Alt give their own PC scan codes.
inline constexpr ExtendedKey kFunction[12] = {
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
};

// The scan code of key with the modifiers held: Alt before Ctrl before
// Shift, as the PC's keyboard routine ranks them.
constexpr std::uint8_t ExtendedScan(const ExtendedKey& key, bool shift, bool ctrl, bool alt) {
  std::uint8_t scan = key.plain;
  if (alt) {
    scan = key.alt;
  } else if (ctrl) {
    scan = key.ctrl;
  } else if (shift) {
    scan = key.shift;
  }
  return scan != 0 ? scan : key.plain;
}
