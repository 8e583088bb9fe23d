// The terminal's capabilities: one table indexed by TerminalCapability,
// filled once at start-up from terminfo (or ANSI sequences when TERM is
// unset or unknown), the pen each PC attribute is drawn with on it, and the
// character set its glyphs are sent in. Owns the table's strings, numbers
// and flags, every parameterised string the terminfo library has expanded
// for it so far, and its pens; shares its charset with its copies.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct TerminalCharset;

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
  CapAcsChars,
  CapEnterAcs,
  CapExitAcs,
  CapEnableAcs,
  CapCount
};

// The terminal's pen: ANSI colours (-1 where colours are not used) and the
// attributes that stand in for intensity, blink and a background on
// monochrome displays.
struct TerminalPen {
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const TerminalPen&) const = default;
};

// What a blank cell drawn with a pen shows: its background, unless reverse
// video turns the foreground into the cell's colour. Blanks of equal looks
// cannot be told apart.
struct BlankLook {
  int background = -1;
  bool reverse = false;
  bool bold = false;
  bool blink = false;
  bool operator==(const BlankLook&) const = default;
};

inline BlankLook BlankLookOf(const TerminalPen& pen) {
  return {pen.background, pen.reverse, pen.reverse && pen.bold, pen.reverse && pen.blink};
}

struct TerminalCaps {
  int colours = 0;
  bool wraps_at_margin = false;         // am: writing the last column wraps
  bool wrap_waits = false;              // xenl: the wrap waits for the next glyph
  bool erase_fills_background = false;  // bce: erasing uses the background
  // U8: in UTF-8 the terminal does not switch to its line-drawing set
  // (the Linux console, screen, tmux); lines are UTF-8 glyphs there.
  bool utf8_lines_only = false;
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

  // cap with its parameters (p1 first, p2 only where cap takes two, each
  // from 0 to 255) expanded once, as the terminfo library expands it, and
  // then kept; as it stands where cap takes none, and empty where it is
  // absent or a parameter is out of range.
  const std::string& Expand(TerminalCapability cap, int p1 = 0, int p2 = 0) const;

  // The fewest bytes Expand can give for cap, whatever the parameters, as far
  // as its string shows (0 where it is absent or nothing is sure): a move
  // that cannot win need not be expanded.
  std::size_t FewestBytes(TerminalCapability cap) const { return fewest_bytes_[cap]; }

  // Puts an entry's string for cap into the table, its delay padding dropped
  // by the terminfo library; null or empty leaves cap absent, and so does a
  // parameterised string that would take a string parameter or holds a %
  // code that is not well formed.
  void Set(TerminalCapability cap, const char* text);

  // The pen of each PC attribute (PenForAttribute), worked out once for the
  // strings, mode and colours as they stand.
  const std::array<TerminalPen, 256>& Pens() const;
  // The look of a blank in each attribute: BlankLookOf its pen, made with
  // the pens.
  const std::array<BlankLook, 256>& BlankLooks() const;

  // What each code page 437 byte is sent as and what typed bytes mean
  // (terminal_charset.h): UTF-8 until SetCharset gives another, made once
  // at start-up from the locale and this table's line-drawing strings.
  const TerminalCharset& Charset() const;
  void SetCharset(TerminalCharset charset);
  // The same with one made where it is kept (MakeSharedTerminalCharset);
  // null goes back to UTF-8.
  void SetCharset(std::shared_ptr<const TerminalCharset> charset);

  // The entry's acsc pairs where it can switch to its line-drawing set
  // (smacs and rmacs both there); empty otherwise.
  std::string_view LineDrawingPairs() const;

 private:
  // The expansions of one capability: a row for each first parameter of a
  // two-parameter string (cup: a row of the screen, rep: a character), a
  // single row for a one-parameter string; each row made on first use, as
  // long as the largest parameter asked for. A row holds the 1-based places
  // of its strings in expansion_pool_ (0: not made yet), so that a string
  // handed out stays where it is whatever is expanded after it.
  using Expansions = std::vector<std::vector<std::uint32_t>>;

  std::array<std::string, CapCount> strings_;
  std::array<std::size_t, CapCount> fewest_bytes_{};
  // Set drops the expansions of the capability it sets, so none outlives
  // the string it came from.
  mutable std::array<Expansions, CapCount> expanded_;
  mutable std::deque<std::string> expansion_pool_;
  // Set drops the pens; mode and colours are plain fields, so the pens keep
  // the ones they were worked out for.
  struct PenTable {
    bool made = false;
    std::uint8_t mode = 0;
    int colours = 0;
    std::array<TerminalPen, 256> pens;
    std::array<BlankLook, 256> blank_looks;
  };
  mutable PenTable pens_;
  std::shared_ptr<const TerminalCharset> charset_;  // null: UTF-8
};

// The attribute found on the screen at start: light grey on black, which
// the terminal shows in its own default colours, whatever its theme.
inline constexpr std::uint8_t kStartAttribute = 0x07;

// How a PC attribute is drawn on this terminal: kStartAttribute in the
// terminal's default colours (-1) where sgr0 can get back to them, every
// other attribute in its PC colours.
TerminalPen PenForAttribute(std::uint8_t attribute, const TerminalCaps& caps);

// text with its parameters p1 and p2 (the others 0) expanded into out as the
// terminfo library expands it, where every % code of text is one worked out
// here (the numbers of moves, erases and colours); false where it must be
// left to the library, out then of no use.
bool ExpandPlainly(const std::string& text, int p1, int p2, std::string& out);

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
