// The terminal's character set: code page 437 glyphs converted one at a
// time with iconv into the locale's codeset, the frame lines drawn through
// the entry's line-drawing set (acsc) where the codeset lacks them, ASCII
// stand-ins where neither serves; typed bytes of an 8-bit codeset converted
// back into code page 437 bytes. Owns nothing beyond the tables it returns.
#include "platform/terminal_charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <optional>

#include "platform/cp437.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(54);

namespace {

// The arms of a frame line's glyph.
enum : std::uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };

// The frame lines of code page 437, B3h to DAh, single, double and mixed,
// by the arms each one has.
constexpr std::uint8_t kFirstFrameLine = 0xB3;
constexpr std::uint8_t kLastFrameLine = 0xDA;
constexpr std::uint8_t kFrameShapes[kLastFrameLine - kFirstFrameLine + 1] = {
    kUp | kDown,                   // B3 │
    kUp | kDown | kLeft,           // B4 ┤
    kUp | kDown | kLeft,           // B5 ╡
    kUp | kDown | kLeft,           // B6 ╢
    kDown | kLeft,                 // B7 ╖
    kDown | kLeft,                 // B8 ╕
    kUp | kDown | kLeft,           // B9 ╣
    kUp | kDown,                   // BA ║
    kDown | kLeft,                 // BB ╗
    kUp | kLeft,                   // BC ╝
    kUp | kLeft,                   // BD ╜
    kUp | kLeft,                   // BE ╛
    kDown | kLeft,                 // BF ┐
    kUp | kRight,                  // C0 └
    kUp | kLeft | kRight,          // C1 ┴
    kDown | kLeft | kRight,        // C2 ┬
    kUp | kDown | kRight,          // C3 ├
    kLeft | kRight,                // C4 ─
    kUp | kDown | kLeft | kRight,  // C5 ┼
    kUp | kDown | kRight,          // C6 ╞
    kUp | kDown | kRight,          // C7 ╟
    kUp | kRight,                  // C8 ╚
    kDown | kRight,                // C9 ╔
    kUp | kLeft | kRight,          // CA ╩
    kDown | kLeft | kRight,        // CB ╦
    kUp | kDown | kRight,          // CC ╠
    kLeft | kRight,                // CD ═
    kUp | kDown | kLeft | kRight,  // CE ╬
    kUp | kLeft | kRight,          // CF ╧
    kUp | kLeft | kRight,          // D0 ╨
    kDown | kLeft | kRight,        // D1 ╤
    kDown | kLeft | kRight,        // D2 ╥
    kUp | kRight,                  // D3 ╙
    kUp | kRight,                  // D4 ╘
    kDown | kRight,                // D5 ╒
    kDown | kRight,                // D6 ╓
    kUp | kDown | kLeft | kRight,  // D7 ╫
    kUp | kDown | kLeft | kRight,  // D8 ╪
    kUp | kLeft,                   // D9 ┘
    kDown | kRight,                // DA ┌
};

// The arms of byte's glyph; 0 for a byte that is no frame line.
std::uint8_t FrameShape(std::uint8_t byte) {
  if (byte < kFirstFrameLine || byte > kLastFrameLine) return 0;
  return kFrameShapes[byte - kFirstFrameLine];
}

// True for the frame lines drawn single both ways (│ ┤ ┐ └ ┴ ┬ ├ ─ ┼ ┘ ┌):
// the VT100 line-drawing set has these very glyphs, and no double ones.
bool IsSingleFrameLine(std::uint8_t byte) {
  switch (byte) {
    case 0xB3:
    case 0xB4:
    case 0xBF:
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC4:
    case 0xC5:
    case 0xD9:
    case 0xDA: return true;
    default: return false;
  }
}

// The VT100 line-drawing character of a shape, as acsc names it.
char LineDrawingLetter(std::uint8_t shape) {
  switch (shape) {
    case kUp | kDown: return 'x';
    case kLeft | kRight: return 'q';
    case kDown | kRight: return 'l';
    case kDown | kLeft: return 'k';
    case kUp | kRight: return 'm';
    case kUp | kLeft: return 'j';
    case kUp | kDown | kRight: return 't';
    case kUp | kDown | kLeft: return 'u';
    case kUp | kLeft | kRight: return 'v';
    case kDown | kLeft | kRight: return 'w';
    default: return 'n';
  }
}

char StandIn(std::uint8_t shape) {
  if (shape == (kUp | kDown)) return '|';
  if (shape == (kLeft | kRight)) return '-';
  return '+';
}

// What the entry's line-drawing set shows for each VT100 letter: acsc pairs
// a letter with the byte the terminal draws it with between smacs and
// rmacs. Only printable ASCII is taken.
class LineDrawing {
 public:
  explicit LineDrawing(std::string_view pairs) {
    for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
      const auto letter = static_cast<unsigned char>(pairs[at]);
      const auto drawn = static_cast<unsigned char>(pairs[at + 1]);
      if (letter < 0x80 && drawn >= 0x20 && drawn < 0x7F) bytes_[letter] = static_cast<char>(drawn);
    }
  }
  // The byte drawn for letter; 0 where the entry has none.
  char For(char letter) const { return bytes_[static_cast<unsigned char>(letter)]; }

 private:
  std::array<char, 128> bytes_{};
};

// One iconv descriptor, reset to its initial state before each conversion.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Usable()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole of input converted, a stateful codeset's shift back to its
  // initial state included; none where input holds a character the codeset
  // lacks (or could only approximate) or ends inside one, which sets
  // *incomplete.
  std::optional<std::string> Convert(std::string_view input, bool* incomplete = nullptr) {
    if (incomplete != nullptr) *incomplete = false;
    if (!Usable()) return std::nullopt;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char buffer[32];
    char* out = buffer;
    std::size_t out_left = sizeof buffer;
    const std::size_t done = iconv(cd_, &in, &in_left, &out, &out_left);
    if (done == static_cast<std::size_t>(-1)) {
      if (incomplete != nullptr) *incomplete = errno == EINVAL;
      return std::nullopt;
    }
    // A count of irreversible conversions: an approximation, not the glyph.
    if (done != 0 || in_left != 0) return std::nullopt;
    if (iconv(cd_, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1))
      return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(out - buffer));
  }

 private:
  iconv_t cd_;
};

// A glyph's bytes may not hold a control byte: it would act, not show.
bool Sendable(const std::string& bytes) {
  if (bytes.empty()) return false;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsUtf8Codeset(std::string_view codeset) {
  std::string letters;
  for (const char c : codeset) {
    if (c != '-' && c != '_') letters += Lower(c);
  }
  return letters == "utf8";
}

namespace {

// Every glyph as UTF-8, its bytes put straight into the glyph's string: the
// start makes 256 of them before its first frame. The strings are empty
// (a charset made afresh), so the bytes are appended: assign would take the
// general way, which allows for the bytes lying inside the string.
void PutUtf8Glyphs(TerminalCharset& charset) {
  for (int byte = 0; byte < 256; ++byte) {
    char bytes[3];
    const std::size_t length = Cp437Utf8Into(static_cast<std::uint8_t>(byte), bytes);
    std::string& glyph = charset.glyphs[byte].bytes;
    glyph.clear();
    glyph.append(bytes, length);
  }
}

}  // namespace

const TerminalCharset& Utf8TerminalCharset() {
  // Made on the heap the first time it is asked for, and kept to the end: a
  // table of 10 KiB among the program's zeroed data would spread the small
  // variables every start writes over three pages more, where most starts
  // never need it (the caps came with a charset of their own).
  static const TerminalCharset* const charset = [] {
    auto* utf8 = new TerminalCharset;
    PutUtf8Glyphs(*utf8);
    return utf8;
  }();
  return *charset;
}

namespace {

// UTF-8 with the single frame lines drawn through the line-drawing set
// where it has them: one byte each, which rep can repeat, against three.
// Made afresh rather than copied from Utf8TerminalCharset, which such a
// terminal never needs.
void PutUtf8WithLineDrawing(std::string_view line_drawing, TerminalCharset& charset) {
  PutUtf8Glyphs(charset);
  const LineDrawing drawing(line_drawing);
  for (int byte = kFirstFrameLine; byte <= kLastFrameLine; ++byte) {
    const auto pc = static_cast<std::uint8_t>(byte);
    if (!IsSingleFrameLine(pc)) continue;
    if (const char drawn = drawing.For(LineDrawingLetter(FrameShape(pc))); drawn != 0) {
      charset.glyphs[byte] = {std::string(1, drawn), true};
      charset.uses_alternate = true;
    }
  }
}

}  // namespace

TerminalCharset MakeTerminalCharset(std::string_view codeset, std::string_view line_drawing) {
  TerminalCharset charset;
  MakeTerminalCharsetIn(codeset, line_drawing, charset);
  return charset;
}

void MakeTerminalCharsetIn(std::string_view codeset, std::string_view line_drawing,
                           TerminalCharset& charset) {
  if (IsUtf8Codeset(codeset)) {
    if (line_drawing.empty()) {
      charset = Utf8TerminalCharset();
    } else {
      PutUtf8WithLineDrawing(line_drawing, charset);
    }
    return;
  }
  charset.utf8 = false;
  const std::string name(codeset);
  Converter to_terminal(name, "UTF-8");
  const LineDrawing drawing(line_drawing);
  for (int byte = 0; byte < 256; ++byte) {
    const auto pc = static_cast<std::uint8_t>(byte);
    TerminalGlyph& glyph = charset.glyphs[byte];
    const char32_t code_point = Cp437CodePoint(pc);
    std::optional<std::string> converted = to_terminal.Convert(Cp437Utf8(pc));
    // A codeset iconv does not know: ASCII is all that is sure to show.
    if (!to_terminal.Usable() && code_point >= 0x20 && code_point < 0x7F) {
      converted = std::string(1, static_cast<char>(code_point));
    }
    if (converted && Sendable(*converted)) {
      glyph.bytes = std::move(*converted);
      continue;
    }
    const std::uint8_t shape = FrameShape(pc);
    if (shape != 0) {
      if (const char drawn = drawing.For(LineDrawingLetter(shape)); drawn != 0) {
        glyph.bytes = std::string(1, drawn);
        glyph.alternate = true;
        charset.uses_alternate = true;
      } else {
        glyph.bytes = std::string(1, StandIn(shape));
      }
      continue;
    }
    glyph.bytes.assign(1, '?');
  }
  // Typed bytes: each byte of the upper half as a character of its own. A
  // codeset in which such a byte only starts a character (EUC, GB18030) is
  // not decoded: its bytes of 80h and above are all dropped.
  Converter from_terminal("UCS-4BE", name);
  std::array<std::uint8_t, 256> typed{};
  bool single_bytes = true;
  for (int byte = 0x80; byte < 256 && single_bytes; ++byte) {
    bool incomplete = false;
    const std::optional<std::string> wide =
        from_terminal.Convert(std::string(1, static_cast<char>(byte)), &incomplete);
    if (incomplete) single_bytes = false;
    if (!wide || wide->size() != 4) continue;
    char32_t code_point = 0;
    for (const char c : *wide) code_point = (code_point << 8) | static_cast<unsigned char>(c);
    if (const std::optional<std::uint8_t> pc = Cp437FromCodePoint(code_point)) typed[byte] = *pc;
  }
  if (single_bytes) charset.typed = typed;
}

#ifdef KALVOR_SANITIZED
// glibc's newlocale never frees the copy of LOCPATH it searches (a few
// bytes, once, where LOCPATH is set): LeakSanitizer is told that this one
// is not the program's, and says nothing of it on the terminal.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

// The name of the locale the environment gives LC_CTYPE, or "" for none.
std::string_view CtypeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

// True when a locale's name ends in a UTF-8 codeset (en_US.UTF-8,
// de_DE.utf8@euro).
bool NamesUtf8(std::string_view locale_name) {
  const std::size_t dot = locale_name.find('.');
  if (dot == std::string_view::npos) return false;
  return IsUtf8Codeset(locale_name.substr(dot + 1, locale_name.find('@') - dot - 1));
}

}  // namespace

std::string LocaleCodeset() {
  // A name that says UTF-8 is taken at its word, installed or not (a
  // container often names en_US.UTF-8 without having it): looking the
  // locale up would read the alias file and map the category's file only
  // to be told the same.
  const std::string_view name = CtypeLocaleName();
  if (NamesUtf8(name)) return "UTF-8";
  // Otherwise the codeset is LC_CTYPE's; a locale object of that category
  // alone says it without making the environment's locale the program's,
  // and once freed gives back the locale file it mapped.
  const locale_t ctype = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (ctype == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
  // Asked of the thread's locale for a moment rather than through
  // nl_langinfo_l: a statically linked glibc answers nl_langinfo_l(CODESET)
  // for a Latin-1 locale object with the C locale's ANSI_X3.4-1968, and not
  // every C library has the _l form right, while nl_langinfo under
  // uselocale reads the locale in force everywhere. The thread's own locale
  // is put back before anything else runs.
  std::string result = "ANSI_X3.4-1968";
  if (const locale_t previous = uselocale(ctype); previous != static_cast<locale_t>(0)) {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset != nullptr && codeset[0] != '\0') result = codeset;
    uselocale(previous);
  }
  freelocale(ctype);
  return result;
}
