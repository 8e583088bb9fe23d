// The terminal's character set: what each code page 437 glyph is sent as
// and what each typed byte means, worked out once at start-up from the
// locale's codeset (nl_langinfo(CODESET)) and the terminfo entry's
// line-drawing set (acsc, smacs, rmacs). Pure apart from LocaleCodeset and
// the iconv conversions it fills its tables with; owns its two tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// What the terminal is sent for one code page 437 byte.
struct TerminalGlyph {
  std::string bytes;
  bool alternate = false;  // drawn in the line-drawing set: between smacs and rmacs
};

struct TerminalCharset {
  // The locale's codeset is UTF-8: glyphs are sent as UTF-8 and typed bytes
  // decoded as UTF-8, as before the locale was looked at.
  bool utf8 = true;
  std::array<TerminalGlyph, 256> glyphs;
  // Some glyph is drawn in the line-drawing set (and the entry can switch).
  bool uses_alternate = false;
  // Not UTF-8: each typed byte of 80h and above becomes its code page 437
  // byte here (0: it has none, or the codeset is not one of one byte a
  // character, and it is dropped). Bytes below 80h are ASCII either way.
  std::array<std::uint8_t, 256> typed{};
};

// UTF-8 throughout: what a TerminalCaps that was given no charset uses.
const TerminalCharset& Utf8TerminalCharset();

// The charset for codeset on a terminal whose line-drawing set holds
// line_drawing (acsc's pairs of a VT100 letter and the byte drawn for it;
// empty where the terminal cannot switch to that set, or should not in
// UTF-8): UTF-8 with the single frame lines (│ ┤ ┐ └ ┴ ┬ ├ ─ ┼ ┘ ┌) through
// the line-drawing set where it has them, every other glyph as UTF-8;
// otherwise each glyph through iconv where the codeset has it, the frame
// lines (B3h to DAh) through the line-drawing set where it has their shape, and an ASCII stand-in
// where neither serves: '+' for corners and junctions, '-' and '|' for straight lines, '?' for any
// other glyph. Double and mixed lines take the single line of their shape. A codeset iconv does not
// know gets ASCII alone.
TerminalCharset MakeTerminalCharset(std::string_view codeset, std::string_view line_drawing);
// The same, made where it is kept: its 256 glyphs are not moved after.
std::shared_ptr<const TerminalCharset> MakeSharedTerminalCharset(std::string_view codeset,
                                                                 std::string_view line_drawing);

// True when codeset names UTF-8 (any case, with or without the hyphen).
bool IsUtf8Codeset(std::string_view codeset);

// The codeset of the locale the environment names for LC_CTYPE (LC_ALL,
// LC_CTYPE, LANG): "UTF-8" where the locale's name says so, installed or
// not (en_US.UTF-8); else as nl_langinfo(CODESET) gives it with that
// category's locale in force for a moment, or "ANSI_X3.4-1968" (ASCII) when
// it cannot be had. The program's own locale
// stays the C locale: the code page 437 bytes it handles must not be
// classified, cased or sorted by the user's locale.
std::string LocaleCodeset();
