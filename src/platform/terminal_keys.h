// The key decoder: bytes read from the terminal and the milliseconds that
// passed before them in, PC keystrokes out. Pure: its only state is the
// KeyDecoder its caller keeps (an unfinished sequence).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "text/control_bytes.h"

// How long a lone Esc waits for the rest of a sequence before it is a key.
inline constexpr std::uint32_t kEscapeDelayMs = 50;

struct KeyDecoder {
  // The terminal's erase character (VERASE), whatever it is: Backspace. One
  // below 80h that is neither CR nor Esc (ErasesAsBackspace).
  std::uint8_t erase_byte = kDel;
  std::string pending;  // the start of a sequence or UTF-8 character
  // Inside a control string (a terminal's OSC or DCS reply): bytes are
  // dropped up to its end, or until the delay runs out.
  bool in_control_string = false;
  // Typed bytes of 80h and above: UTF-8 (true), or each one alone as the
  // code page 437 byte eight_bit gives it (0: none, dropped), as the locale's
  // charset says (TerminalCharset::utf8 and typed).
  bool utf8 = true;
  std::array<std::uint8_t, 256> eight_bit{};
};

// True when the terminal's erase character can be decoded as Backspace:
// not disabled (0), not Enter, not the Esc that starts sequences and not a
// byte of 80h and above, which belongs to the locale's characters.
bool ErasesAsBackspace(std::uint8_t erase_character);

// Decodes bytes that arrived elapsed_ms after the bytes before them; a
// sequence left unfinished for kEscapeDelayMs is settled first (a lone Esc
// is the Esc key). Empty bytes only settle what waited long enough.
void DecodeKeys(KeyDecoder& decoder, std::string_view bytes, std::uint32_t elapsed_ms,
                std::vector<Keystroke>& keys);

// True while an unfinished sequence or control string waits for more bytes
// or the delay.
bool DecoderWaiting(const KeyDecoder& decoder);
