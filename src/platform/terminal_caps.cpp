// The capability table, filled from the terminfo entry through tinfo
// (setupterm, tigetstr, tigetnum, tigetflag), and the expansion of
// parameterised strings. The only file that includes <term.h>: its macros
// (columns, lines, bell ...) would clash with names everywhere else.
#include "platform/terminal_caps.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include <curses.h>
#include <term.h>

namespace {

// terminfo names, in the order of TerminalCapability.
constexpr const char* kCapNames[CapCount] = {
    "cup",    // CapCursorAddress
    "home",   // CapCursorHome
    "cr",     // CapCarriageReturn
    "cuu1",   // CapCursorUp
    "cud1",   // CapCursorDown
    "cub1",   // CapCursorLeft
    "cuf1",   // CapCursorRight
    "cuu",    // CapParmUp
    "cud",    // CapParmDown
    "cub",    // CapParmLeft
    "cuf",    // CapParmRight
    "hpa",    // CapColumnAddress
    "vpa",    // CapRowAddress
    "ech",    // CapEraseChars
    "el",     // CapClearToEol
    "ed",     // CapClearToEos
    "rep",    // CapRepeatChar
    "sgr0",   // CapExitAttributes
    "bold",   // CapBold
    "blink",  // CapBlink
    "rev",    // CapReverse
    "setaf",  // CapForeground
    "setab",  // CapBackground
    "civis",  // CapCursorInvisible
    "cnorm",  // CapCursorNormal
    "rmam",   // CapMarginsOff
    "smam",   // CapMarginsOn
    "bel",    // CapBell
};

// ECMA-48 sequences that nearly every terminal of the last decades knows.
constexpr const char* kAnsiStrings[CapCount] = {
    "\x1b[%i%p1%d;%p2%dH",  // CapCursorAddress
    "\x1b[H",               // CapCursorHome
    "\r",                   // CapCarriageReturn
    "\x1b[A",               // CapCursorUp
    "\x1b[B",               // CapCursorDown
    "\b",                   // CapCursorLeft
    "\x1b[C",               // CapCursorRight
    "\x1b[%p1%dA",          // CapParmUp
    "\x1b[%p1%dB",          // CapParmDown
    "\x1b[%p1%dD",          // CapParmLeft
    "\x1b[%p1%dC",          // CapParmRight
    "",                     // CapColumnAddress
    "",                     // CapRowAddress
    "",                     // CapEraseChars
    "\x1b[K",               // CapClearToEol
    "\x1b[J",               // CapClearToEos
    "",                     // CapRepeatChar
    "\x1b[0m",              // CapExitAttributes
    "\x1b[1m",              // CapBold
    "\x1b[5m",              // CapBlink
    "\x1b[7m",              // CapReverse
    "\x1b[3%p1%dm",         // CapForeground
    "\x1b[4%p1%dm",         // CapBackground
    "\x1b[?25l",            // CapCursorInvisible
    "\x1b[?25h",            // CapCursorNormal
    "\x1b[?7l",             // CapMarginsOff
    "\x1b[?7h",             // CapMarginsOn
    "\a",                   // CapBell
};

void SetMode(const char* no_color, TerminalCaps& caps) {
  const bool has_colour = caps.colours >= 8 && caps.Has(CapForeground) && caps.Has(CapBackground);
  caps.mode = has_colour ? 3 : 7;
  // NO_COLOR asks for no colour at all: a grey display, as on a PC in mode 2.
  if (no_color != nullptr && no_color[0] != '\0') caps.mode = 2;
}

// Delay padding ($<5>, $<2*/>) is for terminals that need time after a
// command; the renderer never waits, and sent as it stands it would print.
std::string WithoutPadding(std::string text) {
  for (std::size_t at = text.find("$<"); at != std::string::npos; at = text.find("$<", at)) {
    const std::size_t end = text.find('>', at);
    if (end == std::string::npos) break;
    text.erase(at, end + 1 - at);
  }
  return text;
}

// The stack machine of terminfo parameterised strings.
class CapFormatter {
 public:
  CapFormatter(const std::string& cap, int p1, int p2) : cap_(cap) {
    params_[0] = p1;
    params_[1] = p2;
  }

  std::string Run() {
    while (at_ < cap_.size()) {
      const char c = cap_[at_++];
      if (c == '$' && at_ < cap_.size() && cap_[at_] == '<') {
        SkipPadding();
      } else if (c != '%') {
        out_ += c;
      } else if (at_ < cap_.size()) {
        Percent();
      }
    }
    return out_;
  }

 private:
  void SkipPadding() {
    const std::size_t end = cap_.find('>', at_);
    if (end == std::string::npos) {
      out_ += '$';
      return;
    }
    at_ = end + 1;
  }

  int Pop() {
    if (stack_.empty()) return 0;
    const int value = stack_.back();
    stack_.pop_back();
    return value;
  }
  void Push(int value) { stack_.push_back(value); }

  // Skips to the %e or %; that closes the current branch; with else_too the
  // scan stops at %e as well.
  void SkipBranch(bool else_too) {
    int depth = 0;
    while (at_ < cap_.size()) {
      if (cap_[at_] != '%' || at_ + 1 >= cap_.size()) {
        ++at_;
        continue;
      }
      const char op = cap_[at_ + 1];
      at_ += 2;
      if (op == '?') {
        ++depth;
      } else if (op == ';') {
        if (depth == 0) return;
        --depth;
      } else if (op == 'e' && depth == 0 && else_too) {
        return;
      }
    }
  }

  void Print(char conversion, std::string flags) {
    // No real entry has more than a few flag characters; a longer run would
    // not fit the format buffer and leave it without its conversion.
    if (flags.size() > 16) flags.clear();
    char format[32];
    std::snprintf(format, sizeof format, "%%%s%c", flags.c_str(), conversion);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, Pop());
    out_ += buffer;
  }

  void Percent() {
    const char op = cap_[at_++];
    switch (op) {
      case '%': out_ += '%'; return;
      case 'c': out_ += static_cast<char>(Pop()); return;
      case 'p':
        if (at_ < cap_.size()) {
          const int n = cap_[at_++] - '1';
          Push(n >= 0 && n < 9 ? params_[n] : 0);
        }
        return;
      case 'P':
        if (at_ < cap_.size()) Variable(cap_[at_++]) = Pop();
        return;
      case 'g':
        if (at_ < cap_.size()) Push(Variable(cap_[at_++]));
        return;
      case '\'':
        if (at_ < cap_.size()) Push(static_cast<unsigned char>(cap_[at_++]));
        if (at_ < cap_.size() && cap_[at_] == '\'') ++at_;
        return;
      case '{': {
        int value = 0;
        while (at_ < cap_.size() && std::isdigit(static_cast<unsigned char>(cap_[at_]))) {
          value = value * 10 + (cap_[at_++] - '0');
        }
        if (at_ < cap_.size() && cap_[at_] == '}') ++at_;
        Push(value);
        return;
      }
      case 'l': Pop(); Push(0); return;  // strings are never parameters here
      case 'i': ++params_[0]; ++params_[1]; return;
      case '?': case ';': return;
      case 't':
        if (Pop() == 0) SkipBranch(true);
        return;
      case 'e': SkipBranch(false); return;
      case '!': Push(!Pop()); return;
      case '~': Push(~Pop()); return;
      default: break;
    }
    if (std::string("+-*/m&|^=<>AO").find(op) != std::string::npos) {
      const int b = Pop();
      const int a = Pop();
      Push(Arithmetic(op, a, b));
      return;
    }
    // %[[:]flags][width[.precision]][doxXs]
    std::string flags;
    std::size_t at = at_ - 1;
    if (cap_[at] == ':') ++at;
    while (at < cap_.size() && std::string("-+# 0123456789.").find(cap_[at]) != std::string::npos) {
      flags += cap_[at++];
    }
    if (at < cap_.size() && std::string("doxXs").find(cap_[at]) != std::string::npos) {
      const char conversion = cap_[at] == 's' ? 'd' : cap_[at];
      at_ = at + 1;
      Print(conversion, flags);
    }
  }

  static int Arithmetic(char op, int a, int b) {
    switch (op) {
      case '+': return a + b;
      case '-': return a - b;
      case '*': return a * b;
      case '/': return b == 0 ? 0 : a / b;
      case 'm': return b == 0 ? 0 : a % b;
      case '&': return a & b;
      case '|': return a | b;
      case '^': return a ^ b;
      case '=': return a == b;
      case '<': return a < b;
      case '>': return a > b;
      case 'A': return a && b;
      case 'O': return a || b;
      default: return 0;
    }
  }

  int& Variable(char name) {
    if (name >= 'a' && name <= 'z') return dynamic_[name - 'a'];
    if (name >= 'A' && name <= 'Z') return static_[name - 'A'];
    return scratch_;
  }

  const std::string& cap_;
  std::size_t at_ = 0;
  std::string out_;
  std::vector<int> stack_;
  int params_[9] = {};
  int dynamic_[26] = {};
  int static_[26] = {};
  int scratch_ = 0;
};

}  // namespace

TerminalCaps AnsiTerminalCaps() {
  TerminalCaps caps;
  for (int cap = 0; cap < CapCount; ++cap) caps.strings[cap] = kAnsiStrings[cap];
  caps.colours = 8;
  caps.wraps_at_margin = true;
  caps.wrap_waits = true;
  caps.erase_fills_background = false;
  caps.mode = 3;
  return caps;
}

CapsLoad LoadTerminalCaps(const char* term, const char* no_color, TerminalCaps& caps) {
  int error = 0;
  if (term == nullptr || term[0] == '\0' ||
      setupterm(const_cast<char*>(term), STDOUT_FILENO, &error) != OK) {
    caps = AnsiTerminalCaps();
    SetMode(no_color, caps);
    return CapsLoad::AnsiFallback;
  }
  TERMINAL* entry = cur_term;
  caps = TerminalCaps{};
  for (int cap = 0; cap < CapCount; ++cap) {
    const char* value = tigetstr(const_cast<char*>(kCapNames[cap]));
    if (value != nullptr && value != reinterpret_cast<char*>(-1)) {
      caps.strings[cap] = WithoutPadding(value);
    }
  }
  caps.colours = tigetnum(const_cast<char*>("colors"));
  if (caps.colours < 0) caps.colours = 0;
  caps.entry_columns = tigetnum(const_cast<char*>("cols"));
  caps.entry_rows = tigetnum(const_cast<char*>("lines"));
  if (caps.entry_columns < 0) caps.entry_columns = 0;
  if (caps.entry_rows < 0) caps.entry_rows = 0;
  caps.wraps_at_margin = tigetflag(const_cast<char*>("am")) > 0;
  caps.wrap_waits = tigetflag(const_cast<char*>("xenl")) > 0;
  caps.erase_fills_background = tigetflag(const_cast<char*>("bce")) > 0;
  const bool prints_on_paper = tigetflag(const_cast<char*>("hc")) > 0;
  del_curterm(entry);
  SetMode(no_color, caps);
  if (prints_on_paper || !caps.Has(CapCursorAddress)) return CapsLoad::NoAddressing;
  return CapsLoad::Loaded;
}

std::string FormatCap(const std::string& cap, int p1, int p2) {
  return CapFormatter(cap, p1, p2).Run();
}
