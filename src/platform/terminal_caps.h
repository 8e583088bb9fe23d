// The terminal's capabilities: one table indexed by TerminalCapability,
// filled once at start-up from terminfo (or ANSI sequences when TERM is
// unset or unknown), and the formatter of parameterised capability strings.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum TerminalCapability : std::uint8_t {
  CapCursorAddress,   // cup
  CapCursorHome,      // home
  CapCarriageReturn,  // cr
  CapCursorUp,        // cuu1
  CapCursorDown,      // cud1
  CapCursorLeft,      // cub1
  CapCursorRight,     // cuf1
  CapParmUp,          // cuu
  CapParmDown,        // cud
  CapParmLeft,        // cub
  CapParmRight,       // cuf
  CapColumnAddress,   // hpa
  CapRowAddress,      // vpa
  CapEraseChars,      // ech
  CapClearToEol,      // el
  CapClearToEos,      // ed
  CapRepeatChar,      // rep
  CapExitAttributes,  // sgr0
  CapBold,            // bold
  CapBlink,           // blink
  CapReverse,         // rev
  CapForeground,      // setaf
  CapBackground,      // setab
  CapCursorInvisible,  // civis
  CapCursorNormal,     // cnorm
  CapMarginsOff,       // rmam
  CapMarginsOn,        // smam
  CapBell,             // bel
  CapCount
};

struct TerminalCaps {
  // Empty where the entry does not advertise the capability.
  std::array<std::string, CapCount> strings;
  int colours = 0;
  bool wraps_at_margin = false;     // am: writing the last column wraps
  bool wrap_waits = false;          // xenl: the wrap waits for the next glyph
  bool erase_fills_background = false;  // bce: erasing uses the background
  // The PC video mode the terminal stands for: 3 colour, 7 monochrome, 2 grey.
  std::uint8_t mode = 3;
  // The size the entry gives (0 when it gives none).
  int entry_columns = 0;
  int entry_rows = 0;

  bool Has(TerminalCapability cap) const { return !strings[cap].empty(); }
  const std::string& operator[](TerminalCapability cap) const { return strings[cap]; }
};

enum class CapsLoad : std::uint8_t {
  Loaded,          // the terminfo entry of TERM
  AnsiFallback,    // TERM unset or unknown: plain ANSI sequences
  NoAddressing,    // the entry cannot place the cursor (dumb, hard copy)
};

// Fills caps for the terminal named term (null or empty: ANSI fallback);
// no_color is the NO_COLOR value (null when unset).
CapsLoad LoadTerminalCaps(const char* term, const char* no_color, TerminalCaps& caps);

// The ANSI sequences used when the terminal is unknown: 8 colours, no bce.
TerminalCaps AnsiTerminalCaps();

// Expands a terminfo parameterised string with up to two parameters; delay
// padding ($<..>) is dropped.
std::string FormatCap(const std::string& cap, int p1 = 0, int p2 = 0);
