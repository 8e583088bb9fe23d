// The terminal's capabilities: one table indexed by TerminalCapability,
// filled once at start-up from terminfo (or ANSI sequences when TERM is
// unset or unknown). Owns the table's strings, numbers and flags, and every
// parameterised string the terminfo library has expanded for it so far.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

// One per row of the capability table in terminal_caps.cpp, which names
// each one's terminfo string and ANSI sequence.
enum TerminalCapability : std::uint8_t {
  CapCursorAddress,
  CapCursorHome,
  CapCarriageReturn,
  CapCursorUp,
  CapCursorDown,
  CapCursorLeft,
  CapCursorRight,
  CapParmUp,
  CapParmDown,
  CapParmLeft,
  CapParmRight,
  CapColumnAddress,
  CapRowAddress,
  CapEraseChars,
  CapClearToEol,
  CapClearToEos,
  CapRepeatChar,
  CapExitAttributes,
  CapBold,
  CapBlink,
  CapReverse,
  CapForeground,
  CapBackground,
  CapCursorInvisible,
  CapCursorNormal,
  CapMarginsOff,
  CapMarginsOn,
  CapBell,
  CapCount
};

struct TerminalCaps {
  int colours = 0;
  bool wraps_at_margin = false;         // am: writing the last column wraps
  bool wrap_waits = false;              // xenl: the wrap waits for the next glyph
  bool erase_fills_background = false;  // bce: erasing uses the background
  // The PC video mode the terminal stands for: 3 colour, 7 monochrome, 2 grey.
  std::uint8_t mode = 3;
  // The size the entry gives (0 when it gives none).
  int entry_columns = 0;
  int entry_rows = 0;

  // True where the entry gives cap a string that can be sent.
  bool Has(TerminalCapability cap) const { return !strings_[cap].empty(); }

  // The string of cap as it is sent, delay padding dropped; a parameterised
  // one still holds its % codes (see Expand); empty where absent.
  const std::string& operator[](TerminalCapability cap) const { return strings_[cap]; }

  // cap with its parameters, p1 first, expanded by the terminfo library;
  // empty where absent, as it stands where cap takes no parameters. Each
  // (cap, p1, p2) is expanded once and kept.
  const std::string& Expand(TerminalCapability cap, int p1 = 0, int p2 = 0) const;

  // Puts an entry's string for cap into the table, its delay padding dropped
  // by the terminfo library; null or empty leaves cap absent, and so does a
  // parameterised string that would take a string parameter.
  void Set(TerminalCapability cap, const char* text);

 private:
  struct ExpansionKey {
    TerminalCapability cap;
    int p1;
    int p2;
    bool operator==(const ExpansionKey&) const = default;
  };
  struct ExpansionHash {
    std::size_t operator()(const ExpansionKey& key) const {
      return (static_cast<std::size_t>(key.cap) << 48) ^
             (static_cast<std::size_t>(static_cast<unsigned>(key.p1)) << 20) ^
             static_cast<unsigned>(key.p2);
    }
  };

  std::array<std::string, CapCount> strings_;
  // Made on first use, from a table that never changes under it (Set drops
  // the expansions of the capability it sets).
  mutable std::unordered_map<ExpansionKey, std::string, ExpansionHash> expanded_;
};

enum class CapsLoad : std::uint8_t {
  Loaded,        // the terminfo entry of TERM
  AnsiFallback,  // TERM unset or unknown: plain ANSI sequences
  NoAddressing,  // the entry cannot place the cursor (dumb, hard copy)
};

// Fills caps for the terminal named term (null or empty: ANSI fallback);
// no_color is the NO_COLOR value (null when unset).
CapsLoad LoadTerminalCaps(const char* term, const char* no_color, TerminalCaps& caps);

// The ANSI sequences used when the terminal is unknown: 8 colours, no bce.
TerminalCaps AnsiTerminalCaps();
