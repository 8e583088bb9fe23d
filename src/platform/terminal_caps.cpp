// The capability table, filled from the terminfo entry through tinfo
// (setupterm, then term.h's names of its capabilities); the
// terminfo library drops delay padding (tputs) and expands the
// parameterised strings whose codes are not all worked out here (tiparm).
// The only file of the program that includes <term.h>: its macros
// (columns, lines, bell ...) would clash with names everywhere else.
#include "platform/terminal_caps.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/terminal_charset.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(21);

namespace {

struct CapabilityRow {
  TerminalCapability cap;
  const char* name;  // in terminfo (EntryString reads it by term.h's name)
  int parameters;    // the numbers its string takes
  const char* ansi;  // the ECMA-48 sequence of the fallback; "" for none
};

// One row per capability, in the order of TerminalCapability. The ANSI
// sequences are those that nearly every terminal of the last decades knows.
constexpr CapabilityRow kCapabilities[CapCount] = {
    {CapCursorAddress, "cup", 2, "\x1b[%i%p1%d;%p2%dH"},  // cursor to row, column
    {CapCursorHome, "home", 0, "\x1b[H"},                 // cursor to the top left
    {CapCarriageReturn, "cr", 0, "\r"},                   // cursor to the row's start
    {CapCursorUp, "cuu1", 0, "\x1b[A"},                   // one row up
    {CapCursorDown, "cud1", 0, "\x1b[B"},                 // one row down
    {CapCursorLeft, "cub1", 0, "\b"},                     // one column left
    {CapCursorRight, "cuf1", 0, "\x1b[C"},                // one column right
    {CapParmUp, "cuu", 1, "\x1b[%p1%dA"},                 // n rows up
    {CapParmDown, "cud", 1, "\x1b[%p1%dB"},               // n rows down
    {CapParmLeft, "cub", 1, "\x1b[%p1%dD"},               // n columns left
    {CapParmRight, "cuf", 1, "\x1b[%p1%dC"},              // n columns right
    {CapColumnAddress, "hpa", 1, ""},                     // cursor to a column of its row
    {CapRowAddress, "vpa", 1, ""},                        // cursor to a row, same column
    {CapEraseChars, "ech", 1, ""},                        // erase n cells from the cursor
    {CapClearToEol, "el", 0, "\x1b[K"},                   // erase to the end of the row
    {CapClearToEos, "ed", 0, "\x1b[J"},                   // erase to the end of the screen
    {CapRepeatChar, "rep", 2, ""},                        // a character, n times
    {CapExitAttributes, "sgr0", 0, "\x1b[0m"},            // every attribute off
    {CapBold, "bold", 0, "\x1b[1m"},                      // bold (or bright) on
    {CapBlink, "blink", 0, "\x1b[5m"},                    // blink on
    {CapReverse, "rev", 0, "\x1b[7m"},                    // reverse video on
    {CapForeground, "setaf", 1, "\x1b[3%p1%dm"},          // ANSI foreground colour
    {CapBackground, "setab", 1, "\x1b[4%p1%dm"},          // ANSI background colour
    {CapCursorInvisible, "civis", 0, "\x1b[?25l"},        // hide the cursor
    {CapCursorNormal, "cnorm", 0, "\x1b[?25h"},           // show the cursor as usual
    {CapMarginsOff, "rmam", 0, "\x1b[?7l"},               // auto-margins off
    {CapMarginsOn, "smam", 0, "\x1b[?7h"},                // auto-margins on
    {CapBell, "bel", 0, "\a"},                            // the bell
    {CapAcsChars, "acsc", 0, "jjkkllmmnnqqttuuvvwwxx"},   // the line-drawing set's letters
    {CapEnterAcs, "smacs", 0, "\x1b(0"},                  // into the line-drawing set
    {CapExitAcs, "rmacs", 0, "\x1b(B"},                   // back to the normal set
    {CapEnableAcs, "enacs", 0, ""},                       // makes smacs work, once
};

constexpr bool RowsInEnumOrder() {
  for (int cap = 0; cap < CapCount; ++cap) {
    if (kCapabilities[cap].cap != cap) return false;
  }
  return true;
}
static_assert(RowsInEnumOrder(), "kCapabilities must hold one row per capability, in enum order");

// PC colour numbers are not ANSI ones: PC 1 is blue, ANSI 1 is red.
constexpr int kPcToAnsi[8] = {
    0,  // black
    4,  // blue
    2,  // green
    6,  // cyan
    1,  // red
    5,  // magenta
    3,  // brown (ANSI yellow)
    7,  // light grey
};

void SetMode(const char* no_color, TerminalCaps& caps) {
  const bool has_colour = caps.colours >= 8 && caps.Has(CapForeground) && caps.Has(CapBackground);
  caps.mode = has_colour ? 3 : 7;
  // NO_COLOR asks for no colour at all: a grey display, as on a PC in mode 2.
  if (no_color != nullptr && no_color[0] != '\0') caps.mode = 2;
}

// Where tputs puts the bytes of the string it is sending.
std::string* PaddingFree = nullptr;

int TakeByte(int byte) {
  *PaddingFree += static_cast<char>(byte);
  return byte;
}

// Delay padding ($<5>, $<2*/>) is for terminals that need time after a
// command; the renderer never waits, and sent as it stands it would print.
// tputs drops it only while no terminal is current: for the current one it
// pads with NULs at the line's speed, or sleeps where the entry has npc.
std::string WithoutPadding(const char* text) {
  // Most strings hold no padding: they stand as they are.
  if (std::strstr(text, "$<") == nullptr) return text;
  std::string out;
  PaddingFree = &out;
  TERMINAL* const current = set_curterm(nullptr);
  tputs(text, 1, TakeByte);
  set_curterm(current);
  PaddingFree = nullptr;
  return out;
}

// The three scanners of % codes below stay for what kalvor_bench_scanners
// measures of each (bench/RESULTS.md, "What the % scanners buy"), noted
// above each one; it builds this file once more without each of them, the
// terminfo library doing its work, by these switches.
#ifdef KALVOR_CAPS_WITHOUT_NUMBER_CHECK
constexpr bool kChecksNumbers = false;
#else
constexpr bool kChecksNumbers = true;
#endif
#ifdef KALVOR_CAPS_WITHOUT_FEWEST_BYTES
constexpr bool kCountsFewestBytes = false;  // every FewestBytes of a parameterised string is 0
#else
constexpr bool kCountsFewestBytes = true;
#endif
#ifdef KALVOR_CAPS_WITHOUT_PLAIN_EXPANSION
constexpr bool kExpandsPlainly = false;  // every expansion by tiparm
#else
constexpr bool kExpandsPlainly = true;
#endif

// What may stand between a % and its code: flags, width and precision (the
// library skips a ':' anywhere among them).
constexpr std::string_view kPrintfFlags = ":-+# .0123456789";

// The one-letter codes that take nothing after them: arithmetic, logic, the
// conditional's parts, %i and the printing of a popped number or character.
constexpr std::string_view kPlainCodes = "+-*/m&|^=><AO!~i?te;doxXc";

// True where every % code of text is one of the well-formed ones, read here
// as the terminfo library reads them, and none prints or measures a string.
// The library reads a parameter printed with %s, or measured with %l, as a
// pointer to a string; the renderer passes numbers only, so such a string
// would have it read memory at a number. Where a code is malformed (a width
// before another %, as in %1%%:s, a % at the end, an unknown letter) the
// library may take the bytes after it for a code this scan never saw, %s
// among them: such a string is refused whole rather than guessed at.
// What it buys: tiparm ends the program (SIGSEGV) on each string it refuses.
bool ReadsOnlyNumbers(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') continue;
    if (++at == text.size()) return false;
    const char code = text[at];
    if (code == '%' || kPlainCodes.find(code) != std::string_view::npos) continue;
    if (code == 'p') {
      // %p1 to %p9: a parameter pushed.
      if (++at == text.size() || text[at] < '1' || text[at] > '9') return false;
    } else if (code == 'P' || code == 'g') {
      // A variable set or got: a to z dynamic, A to Z static.
      if (++at == text.size() || !std::isalpha(static_cast<unsigned char>(text[at]))) return false;
    } else if (code == '\'') {
      // %'c': a character constant, closed by its quote.
      if (at + 2 >= text.size() || text[at + 2] != '\'') return false;
      at += 2;
    } else if (code == '{') {
      // %{nn}: a decimal constant.
      const std::size_t close = text.find('}', at);
      if (close == std::string::npos || close == at + 1) return false;
      for (std::size_t digit = at + 1; digit < close; ++digit) {
        if (text[digit] < '0' || text[digit] > '9') return false;
      }
      at = close;
    } else if (code == ':' || code == '#' || code == ' ' || code == '.' ||
               (code >= '0' && code <= '9')) {
      // A number printed with flags, width or precision (%- and %+ alone
      // are arithmetic): it must end in d, o, x or X.
      while (at < text.size() && kPrintfFlags.find(text[at]) != std::string_view::npos) ++at;
      if (at == text.size() || std::string_view("doxX").find(text[at]) == std::string_view::npos) {
        return false;
      }
    } else {
      return false;  // %s, %l and every code not known here
    }
  }
  return true;
}

// The fewest bytes an expansion of text can take: its characters outside %
// codes, and one for each number it prints. Where it holds a conditional,
// prints a character (%c: a NUL would end the expansion) or holds a code
// not known here, no byte is sure.
// What it buys: 17% of the renderer's instructions on the step table's run.
std::size_t FewestExpandedBytes(const std::string& text) {
  constexpr std::string_view kOperators = "i+-*/m&|^=><AO!~";
  std::size_t fewest = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      ++fewest;
      continue;
    }
    if (++at == text.size()) return 0;
    const char code = text[at];
    if (code == '%') {
      ++fewest;
    } else if (code == 'p' || code == 'P' || code == 'g') {
      ++at;  // the parameter's digit or the variable's letter
    } else if (code == '\'') {
      at += 2;  // %'c': a constant
    } else if (code == '{') {
      at = text.find('}', at);  // %{nn}: a constant
      if (at == std::string::npos) return 0;
    } else if (kOperators.find(code) == std::string_view::npos) {
      // A number printed, after any flags, width and precision.
      while (at < text.size() && kPrintfFlags.find(text[at]) != std::string_view::npos) ++at;
      if (at == text.size() || std::string_view("doxX").find(text[at]) == std::string_view::npos) {
        return 0;
      }
      ++fewest;
    }
  }
  return fewest;
}

// From the code letter at `at` (a %t whose number was 0, or a %e reached
// after its branch), the place of the %e or %; that ends what is skipped,
// nested conditionals passed over whole; text's end where there is none.
// The bytes are read pair by pair from each %, as the library reads them.
std::size_t SkipBranch(const std::string& text, std::size_t at, bool stops_at_else) {
  int level = 0;
  for (++at; at < text.size(); ++at) {
    if (text[at] != '%') continue;
    if (++at == text.size()) break;
    if (text[at] == '?') {
      ++level;
    } else if (text[at] == ';') {
      if (level == 0) return at;
      --level;
    } else if (text[at] == 'e' && level == 0 && stops_at_else) {
      return at;
    }
  }
  return text.size();
}

}  // namespace

// Moves, erases and colours are literal bytes around decimal numbers worked
// out of their parameters (cup: \E[%i%p1%d;%p2%dH; xterm's setaf picks
// 30-37, 90-97 or 38;5;n by conditionals), which is quicker made here than
// in the library, whose %d goes through sprintf: a stack of numbers with
// the parameters (%p1 to %p9, after one %i the first two one more),
// constants (%{nn}, %'c'), arithmetic, comparisons and logic on them, the
// conditionals (%? %t %e %;), a number printed by %d or a byte by %c, and
// %% for a percent sign. Every other code, and whatever the library would
// meet only at an edge (an empty stack, a division by 0, %c of 0, a second
// %i, numbers outside int), leaves the string to the library (false).
// What it buys: 7% of the renderer's instructions on the step table's run,
// and the library's expander with sprintf before the first frame.
bool ExpandPlainly(const std::string& text, int p1, int p2, std::string& out) {
  out.clear();
  std::array<long long, 9> parameters = {p1, p2};
  bool incremented = false;
  std::array<long long, 16> stack;
  std::size_t depth = 0;
  auto push = [&](long long number) {
    if (depth == stack.size() || number < INT_MIN || number > INT_MAX) return false;
    stack[depth++] = number;
    return true;
  };
  auto pop = [&](long long& number) {
    if (depth == 0) return false;
    number = stack[--depth];
    return true;
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      out += text[at];
      continue;
    }
    if (++at == text.size()) return false;
    const char code = text[at];
    long long x = 0;
    long long y = 0;
    switch (code) {
      case '%': out += '%'; break;
      case 'i':
        if (incremented) return false;
        incremented = true;
        ++parameters[0];
        ++parameters[1];
        break;
      case 'p':
        if (++at == text.size() || text[at] < '1' || text[at] > '9') return false;
        if (!push(parameters[text[at] - '1'])) return false;
        break;
      case '{': {
        const std::size_t close = text.find('}', at);
        if (close == std::string::npos || close == at + 1 || close > at + 7) return false;
        for (std::size_t digit = at + 1; digit < close; ++digit) {
          if (text[digit] < '0' || text[digit] > '9') return false;
          x = x * 10 + (text[digit] - '0');
        }
        if (!push(x)) return false;
        at = close;
        break;
      }
      case '\'':
        // %'c': a character constant; a byte above 127 is signed there.
        if (at + 2 >= text.size() || text[at + 2] != '\'' ||
            static_cast<unsigned char>(text[at + 1]) > 127) {
          return false;
        }
        if (!push(text[at + 1])) return false;
        at += 2;
        break;
      case 'd': {
        if (!pop(x)) return false;
        char digits[12];
        const auto printed = std::to_chars(digits, digits + sizeof digits, x);
        out.append(digits, printed.ptr);
        break;
      }
      case 'c':
        if (!pop(x) || x < 1 || x > 255) return false;
        out += static_cast<char>(x);
        break;
      case '!':
      case '~':
        if (!pop(x) || !push(code == '!' ? !x : ~x)) return false;
        break;
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case '&':
      case '|':
      case '^':
      case '=':
      case '<':
      case '>': {
        if (!pop(y) || !pop(x)) return false;
        if ((code == '/' || code == 'm') && y == 0) return false;
        long long result = 0;
        switch (code) {
          case '+': result = x + y; break;
          case '-': result = x - y; break;
          case '*': result = x * y; break;
          case '/': result = x / y; break;
          case 'm': result = x % y; break;
          case '&': result = x & y; break;
          case '|': result = x | y; break;
          case '^': result = x ^ y; break;
          case '=': result = x == y; break;
          case '<': result = x < y; break;
          default: result = x > y; break;
        }
        if (!push(result)) return false;
        break;
      }
      case '?':
      case ';': break;
      case 't':
        if (!pop(x)) return false;
        if (x == 0) at = SkipBranch(text, at, true);
        break;
      case 'e': at = SkipBranch(text, at, false); break;
      default: return false;
    }
  }
  return true;
}

const std::string& TerminalCaps::Expand(TerminalCapability cap, int p1, int p2) const {
  static const std::string kNothing;
  const int parameters = kCapabilities[cap].parameters;
  // A string without parameters is sent as it stands, % and all.
  if (parameters == 0) return strings_[cap];
  if (parameters == 1) p2 = 0;
  if (!Has(cap) || p1 < 0 || p1 > 255 || p2 < 0 || p2 > 255) return kNothing;
  // The table grows to the parameters asked for (rows and columns of the
  // screen, counts of a run), not to all 256 of each.
  Expansions& rows = expanded_[cap];
  const std::size_t row_at = parameters == 2 ? static_cast<std::size_t>(p1) : 0;
  if (rows.size() <= row_at) rows.resize(row_at + 1);
  std::vector<std::uint32_t>& row = rows[row_at];
  const std::size_t place_at = static_cast<std::size_t>(parameters == 2 ? p2 : p1);
  if (row.size() <= place_at) row.resize(place_at + 1);
  std::uint32_t& place = row[place_at];
  if (place == 0) {
    // tiparm takes as many parameters as the string names, up to nine; the
    // ones the renderer has no use for are 0 rather than whatever follows.
    std::string& expansion = expansion_pool_.emplace_back();
    if (!kExpandsPlainly || !ExpandPlainly(strings_[cap], p1, p2, expansion)) {
      const char* text = tiparm(strings_[cap].c_str(), p1, p2, 0, 0, 0, 0, 0, 0, 0);
      expansion = text != nullptr ? text : "";
    }
    place = static_cast<std::uint32_t>(expansion_pool_.size());
  }
  return expansion_pool_[place - 1];
}

void TerminalCaps::Set(TerminalCapability cap, const char* text) {
  expanded_[cap].clear();
  pens_.made = false;
  strings_[cap].clear();
  fewest_bytes_[cap] = 0;
  if (text == nullptr || text[0] == '\0') return;
  std::string sent = WithoutPadding(text);
  if (kChecksNumbers && kCapabilities[cap].parameters > 0 && !ReadsOnlyNumbers(sent)) return;
  strings_[cap] = std::move(sent);
  if (kCapabilities[cap].parameters == 0) {
    fewest_bytes_[cap] = strings_[cap].size();
  } else if (kCountsFewestBytes) {
    fewest_bytes_[cap] = FewestExpandedBytes(strings_[cap]);
  }
}

namespace {

// What the pens of the attributes depend on besides the attribute: read
// from the caps once for the whole table.
struct PenRules {
  std::uint8_t mode = 3;
  int colours = 0;
  bool can_reset = false;  // bold, blink and reverse can only be switched off again by sgr0
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

PenRules PenRulesOf(const TerminalCaps& caps) {
  PenRules rules;
  rules.mode = caps.mode;
  rules.colours = caps.colours;
  rules.can_reset = caps.Has(CapExitAttributes);
  rules.bold = rules.can_reset && caps.Has(CapBold);
  rules.blink = rules.can_reset && caps.Has(CapBlink);
  rules.reverse = rules.can_reset && caps.Has(CapReverse);
  return rules;
}

TerminalPen PenFor(std::uint8_t attribute, const PenRules& rules) {
  TerminalPen pen;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  if (attribute == kStartAttribute && rules.can_reset) {
    // The terminal's own defaults: a light theme keeps its background where
    // the program clears the screen or writes in the colours it found. Only
    // sgr0 gets back to them after another colour.
  } else if (rules.mode == 3) {
    pen.background = kPcToAnsi[background];
    if (foreground < 8) {
      pen.foreground = kPcToAnsi[foreground];
    } else if (rules.colours >= 16) {
      pen.foreground = kPcToAnsi[foreground - 8] + 8;
    } else {
      pen.foreground = kPcToAnsi[foreground - 8];
      pen.bold = rules.bold;
    }
  } else {
    // Monochrome and grey: intensity as bold, any background as reverse.
    pen.bold = (foreground & 0x08) != 0 && rules.bold;
    pen.reverse = background != 0 && rules.reverse;
  }
  pen.blink = (attribute & 0x80) != 0 && rules.blink;
  return pen;
}

}  // namespace

const std::array<TerminalPen, 256>& TerminalCaps::Pens() const {
  if (!pens_.made || pens_.mode != mode || pens_.colours != colours) {
    const PenRules rules = PenRulesOf(*this);
    for (int attribute = 0; attribute < 256; ++attribute) {
      pens_.pens[attribute] = PenFor(static_cast<std::uint8_t>(attribute), rules);
      pens_.blank_looks[attribute] = BlankLookOf(pens_.pens[attribute]);
    }
    pens_.made = true;
    pens_.mode = mode;
    pens_.colours = colours;
  }
  return pens_.pens;
}

const std::array<BlankLook, 256>& TerminalCaps::BlankLooks() const {
  Pens();
  return pens_.blank_looks;
}

const TerminalCharset& TerminalCaps::Charset() const {
  return charset_ != nullptr ? *charset_ : Utf8TerminalCharset();
}

std::string_view TerminalCaps::LineDrawingPairs() const {
  if (!Has(CapEnterAcs) || !Has(CapExitAcs)) return {};
  return (*this)[CapAcsChars];
}

void TerminalCaps::SetCharset(TerminalCharset charset) {
  charset_ = std::make_shared<const TerminalCharset>(std::move(charset));
}

void TerminalCaps::MakeCharset(std::string_view codeset) {
  // Default-initialised, not value-initialised as make_shared would: that
  // clears the whole table first, only for its constructor to fill it.
  std::shared_ptr<TerminalCharset> charset(new TerminalCharset);
  MakeTerminalCharsetIn(codeset, LineDrawingPairs(), *charset);
  charset_ = std::move(charset);
}

TerminalPen PenForAttribute(std::uint8_t attribute, const TerminalCaps& caps) {
  return PenFor(attribute, PenRulesOf(caps));
}

TerminalCaps AnsiTerminalCaps() {
  TerminalCaps caps;
  for (const CapabilityRow& row : kCapabilities) caps.Set(row.cap, row.ansi);
  caps.colours = 8;
  caps.wraps_at_margin = true;
  caps.wrap_waits = true;
  caps.erase_fills_background = false;
  caps.mode = 3;
  return caps;
}

namespace {

// The current entry's string for cap (null or -1 where it has none), read
// through term.h's names of the standard capabilities, which index the
// entry's table directly: tigetstr finds the same string by its name, at a
// thousand instructions a capability.
const char* EntryString(TerminalCapability cap) {
  switch (cap) {
    case CapCursorAddress: return cursor_address;
    case CapCursorHome: return cursor_home;
    case CapCarriageReturn: return carriage_return;
    case CapCursorUp: return cursor_up;
    case CapCursorDown: return cursor_down;
    case CapCursorLeft: return cursor_left;
    case CapCursorRight: return cursor_right;
    case CapParmUp: return parm_up_cursor;
    case CapParmDown: return parm_down_cursor;
    case CapParmLeft: return parm_left_cursor;
    case CapParmRight: return parm_right_cursor;
    case CapColumnAddress: return column_address;
    case CapRowAddress: return row_address;
    case CapEraseChars: return erase_chars;
    case CapClearToEol: return clr_eol;
    case CapClearToEos: return clr_eos;
    case CapRepeatChar: return repeat_char;
    case CapExitAttributes: return exit_attribute_mode;
    case CapBold: return enter_bold_mode;
    case CapBlink: return enter_blink_mode;
    case CapReverse: return enter_reverse_mode;
    case CapForeground: return set_a_foreground;
    case CapBackground: return set_a_background;
    case CapCursorInvisible: return cursor_invisible;
    case CapCursorNormal: return cursor_normal;
    case CapMarginsOff: return exit_am_mode;
    case CapMarginsOn: return enter_am_mode;
    case CapBell: return bell;
    case CapAcsChars: return acs_chars;
    case CapEnterAcs: return enter_alt_charset_mode;
    case CapExitAcs: return exit_alt_charset_mode;
    case CapEnableAcs: return ena_acs;
    case CapCount: break;
  }
  return nullptr;
}

// The current entry's number of the extended capability name (U8 ...), -1
// where it has none. An entry's extended names follow its standard ones,
// those of the booleans first, then the numbers', whose values end its
// numbers. Like term.h's names, and unlike tigetnum, this needs no table of
// every name built at the first search (twenty thousand instructions).
int EntryExtendedNumber(const char* name) {
  const TERMTYPE& entry = *reinterpret_cast<const TERMTYPE*>(cur_term);
  const int first = entry.num_Numbers - entry.ext_Numbers;
  for (int number = 0; number < entry.ext_Numbers; ++number) {
    if (std::strcmp(entry.ext_Names[entry.ext_Booleans + number], name) == 0) {
      return entry.Numbers[first + number];
    }
  }
  return -1;
}

// The table made from the entry setupterm has just loaded, which it frees.
// A function of its own, so that its frame (the strings and a whole table
// made on the way) is not yet on the stack while the terminfo library loads
// the entry, which takes its own pages of stack below its caller's.
[[gnu::noinline]] CapsLoad ReadLoadedEntry(const char* no_color, TerminalCaps& caps) {
  TERMINAL* entry = cur_term;
  // The strings belong to the entry, which goes before they are put into
  // the table.
  std::array<std::string, CapCount> strings;
  for (const CapabilityRow& row : kCapabilities) {
    const char* value = EntryString(row.cap);
    if (value != nullptr && value != reinterpret_cast<char*>(-1)) strings[row.cap] = value;
  }
  caps = TerminalCaps{};
  caps.colours = max_colors;
  if (caps.colours < 0) caps.colours = 0;
  caps.entry_columns = columns;
  caps.entry_rows = lines;
  if (caps.entry_columns < 0) caps.entry_columns = 0;
  if (caps.entry_rows < 0) caps.entry_rows = 0;
  caps.wraps_at_margin = auto_right_margin > 0;
  caps.wrap_waits = eat_newline_glitch > 0;
  caps.erase_fills_background = back_color_erase > 0;
  caps.utf8_lines_only = EntryExtendedNumber("U8") > 0;
  const bool prints_on_paper = hard_copy > 0;
  del_curterm(entry);
  for (const CapabilityRow& row : kCapabilities) caps.Set(row.cap, strings[row.cap].c_str());
  SetMode(no_color, caps);
  // UTF-8 with the single frame lines through the line-drawing set, one
  // byte each (which rep can repeat) against three, where the terminal can
  // switch to it in UTF-8; a locale of another codeset replaces this.
  if (!caps.utf8_lines_only && !caps.LineDrawingPairs().empty()) {
    caps.MakeCharset("UTF-8");
  }
  if (prints_on_paper || !caps.Has(CapCursorAddress)) return CapsLoad::NoAddressing;
  return CapsLoad::Loaded;
}

// The fallback's table made in a frame of its own, as the entry's is.
[[gnu::noinline]] CapsLoad UseAnsiCaps(const char* no_color, TerminalCaps& caps) {
  caps = AnsiTerminalCaps();
  SetMode(no_color, caps);
  return CapsLoad::AnsiFallback;
}

}  // namespace

CapsLoad LoadTerminalCaps(const char* term, const char* no_color, TerminalCaps& caps) {
  int error = 0;
  if (term == nullptr || term[0] == '\0' ||
      setupterm(const_cast<char*>(term), STDOUT_FILENO, &error) != OK) {
    return UseAnsiCaps(no_color, caps);
  }
  return ReadLoadedEntry(no_color, caps);
}
