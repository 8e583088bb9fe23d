// The control bytes that text, the console and the keys give a meaning to,
// each under one name: the same value is a line end in a file, a cursor
// move on the screen and a key of the line editor.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kCtrlA = 1;            // line editor: erase the line
inline constexpr std::uint8_t kCtrlD = 4;            // line editor: recall a character
inline constexpr std::uint8_t kCtrlF = 6;            // line editor: recall the line
inline constexpr std::uint8_t kBell = 7;             // BEL: the screen beeps
inline constexpr std::uint8_t kBackspace = 8;        // BS: the Backspace key, cursor left
inline constexpr std::uint8_t kTab = 9;              // HT: the Tab key
inline constexpr std::uint8_t kLineFeed = 10;        // LF: ends a line, cursor down
inline constexpr std::uint8_t kCarriageReturn = 13;  // CR: the Enter key, ends a line
inline constexpr std::uint8_t kCtrlS = 19;           // line editor: erase a character
inline constexpr std::uint8_t kCtrlZ = 26;   // SUB: ends a text file's data; the end-of-file key
inline constexpr std::uint8_t kEscape = 27;  // ESC: the Esc key, starts a sequence
inline constexpr std::uint8_t kDel = 127;    // DEL: Ctrl-Backspace on the PC
