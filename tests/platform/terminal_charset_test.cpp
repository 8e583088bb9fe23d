// The terminal's character set as the locale's codeset and the entry's
// line-drawing set make it: the bytes each code page 437 glyph is sent as,
// and the code page 437 byte of each typed byte. No terminal is needed: the
// line-drawing strings are put into the table by hand.
#include "platform/terminal_charset.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_keys.h"
#include "support/scratch_directory.h"

namespace {

constexpr const char* kLatin1 = "ISO-8859-1";
constexpr const char* kKoi8 = "KOI8-R";
constexpr const char* kAscii = "ANSI_X3.4-1968";  // what the C locale names

// xterm's line-drawing strings.
// The acsc pairs of a terminal whose line-drawing set is the VT100's.
std::string WithLineDrawing(
    const char* acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~") {
  return acsc;
}

bool CodesetKnown(const char* codeset) {
  const iconv_t cd = iconv_open(codeset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

#define SKIP_UNLESS_KNOWN(codeset) \
  if (!CodesetKnown(codeset)) GTEST_SKIP() << "iconv does not know " << (codeset)

void ExpectGlyph(const TerminalCharset& charset, int byte, const std::string& bytes,
                 bool alternate) {
  SCOPED_TRACE("byte " + std::to_string(byte));
  EXPECT_EQ(charset.glyphs[byte].bytes, bytes);
  EXPECT_EQ(charset.glyphs[byte].alternate, alternate);
}

// The frame lines of code page 437, each with the VT100 line-drawing letter
// of its shape and its ASCII stand-in.
struct FrameLine {
  int byte;
  char letter;
  char stand_in;
};
const FrameLine kFrameLines[] = {
    {0xB3, 'x', '|'}, {0xB4, 'u', '+'}, {0xB5, 'u', '+'}, {0xB6, 'u', '+'}, {0xB7, 'k', '+'},
    {0xB8, 'k', '+'}, {0xB9, 'u', '+'}, {0xBA, 'x', '|'}, {0xBB, 'k', '+'}, {0xBC, 'j', '+'},
    {0xBD, 'j', '+'}, {0xBE, 'j', '+'}, {0xBF, 'k', '+'}, {0xC0, 'm', '+'}, {0xC1, 'v', '+'},
    {0xC2, 'w', '+'}, {0xC3, 't', '+'}, {0xC4, 'q', '-'}, {0xC5, 'n', '+'}, {0xC6, 't', '+'},
    {0xC7, 't', '+'}, {0xC8, 'm', '+'}, {0xC9, 'l', '+'}, {0xCA, 'v', '+'}, {0xCB, 'w', '+'},
    {0xCC, 't', '+'}, {0xCD, 'q', '-'}, {0xCE, 'n', '+'}, {0xCF, 'v', '+'}, {0xD0, 'v', '+'},
    {0xD1, 'w', '+'}, {0xD2, 'w', '+'}, {0xD3, 'm', '+'}, {0xD4, 'm', '+'}, {0xD5, 'l', '+'},
    {0xD6, 'l', '+'}, {0xD7, 'n', '+'}, {0xD8, 'n', '+'}, {0xD9, 'j', '+'}, {0xDA, 'l', '+'},
};

TEST(TerminalCharset, Utf8IsAsBefore) {
  for (const char* name : {"UTF-8", "utf8", "Utf-8", "UTF8"})
    EXPECT_TRUE(IsUtf8Codeset(name)) << name;
  for (const char* name : {kLatin1, kAscii, "UTF-16", ""})
    EXPECT_FALSE(IsUtf8Codeset(name)) << name;
  const TerminalCharset charset = MakeTerminalCharset("UTF-8", "");
  EXPECT_TRUE(charset.utf8);
  EXPECT_FALSE(charset.uses_alternate);
  for (int byte = 0; byte < 256; ++byte) {
    ExpectGlyph(charset, byte, Cp437Utf8(static_cast<std::uint8_t>(byte)), false);
  }
  // A table that was given no charset is the same.
  const TerminalCaps plain;
  EXPECT_TRUE(plain.Charset().utf8);
  EXPECT_EQ(plain.Charset().glyphs[0xCD].bytes, "\u2550");
}

// In UTF-8 a terminal that can switch sets draws the single frame lines as
// one byte of its line-drawing set each; double and mixed lines have no
// glyph there and stay UTF-8, as does everything else. Where the set lacks
// a letter, that line stays UTF-8 too.
TEST(TerminalCharset, Utf8DrawsTheSingleLinesThroughAcsc) {
  const std::string single = "\xB3\xB4\xBF\xC0\xC1\xC2\xC3\xC4\xC5\xD9\xDA";
  struct Case {
    const char* label;
    std::string acsc;
    const char* drawn;  // the letters drawn for no other than the single lines
  };
  const Case cases[] = {
      {"the VT100's set", WithLineDrawing(), "jklmnqtuvwx"},
      {"a set without the junctions", WithLineDrawing("jjkkllmmqqxx"), "jklmqx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TerminalCharset charset = MakeTerminalCharset("UTF-8", c.acsc);
    EXPECT_TRUE(charset.utf8);
    EXPECT_TRUE(charset.uses_alternate);
    for (int byte = 0; byte < 256; ++byte) {
      const auto pc = static_cast<std::uint8_t>(byte);
      std::string bytes = Cp437Utf8(pc);
      bool alternate = false;
      if (single.find(static_cast<char>(byte)) != std::string::npos) {
        const char letter = kFrameLines[byte - 0xB3].letter;
        if (std::string_view(c.drawn).find(letter) != std::string_view::npos) {
          bytes.assign(1, letter);
          alternate = true;
        }
      }
      ExpectGlyph(charset, byte, bytes, alternate);
    }
  }
}

// The entries as loaded: xterm's has no U8 and draws the single lines in its
// line-drawing set; the Linux console's, screen's and tmux's say U8 and keep
// every line UTF-8.
TEST(TerminalCharset, LoadedEntryDrawsSingleLinesUnlessItSaysU8) {
  struct Case {
    const char* term;
    bool line_drawing;
  };
  const Case cases[] = {{"xterm-256color", true},
                        {"vt100", true},
                        {"linux", false},
                        {"screen-256color", false},
                        {"tmux-256color", false}};
  int loaded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TerminalCaps caps;
    if (LoadTerminalCaps(c.term, nullptr, caps) != CapsLoad::Loaded) continue;
    ++loaded;
    EXPECT_EQ(caps.utf8_lines_only, !c.line_drawing);
    EXPECT_EQ(caps.Charset().uses_alternate, c.line_drawing);
    ExpectGlyph(caps.Charset(), 0xC4, c.line_drawing ? "q" : "\u2500", c.line_drawing);
    ExpectGlyph(caps.Charset(), 0xCD, "\u2550", false);
  }
  if (loaded == 0) GTEST_SKIP() << "none of the terminfo entries is installed";
}

// The caps make their charset in place from their own line-drawing strings:
// the same charset MakeTerminalCharset gives for those strings, in place of
// the one they held.
TEST(TerminalCharset, CapsMakeTheCharsetOfTheirLineDrawingStrings) {
  struct Case {
    const char* label;
    const char* codeset;
    bool can_switch;  // smacs and rmacs given with acsc
  };
  const Case cases[] = {{"UTF-8 through acsc", "UTF-8", true},
                        {"UTF-8 alone", "UTF-8", false},
                        {"Latin-1 through acsc", kLatin1, true},
                        {"Latin-1 with stand-ins", kLatin1, false},
                        {"unknown codeset", "NO-SUCH-CODESET-42", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TerminalCaps caps;
    caps.Set(CapAcsChars, WithLineDrawing().c_str());
    if (c.can_switch) {
      caps.Set(CapEnterAcs, "\x1b(0");
      caps.Set(CapExitAcs, "\x1b(B");
    }
    // Something else first, which the made charset replaces.
    caps.SetCharset(MakeTerminalCharset(kAscii, ""));
    caps.MakeCharset(c.codeset);
    const TerminalCharset expected = MakeTerminalCharset(c.codeset, caps.LineDrawingPairs());
    const TerminalCharset& made = caps.Charset();
    EXPECT_EQ(made.utf8, expected.utf8);
    EXPECT_EQ(made.uses_alternate, expected.uses_alternate);
    // Every codeset here lacks some frame line it can draw through acsc.
    EXPECT_EQ(made.uses_alternate, c.can_switch);
    EXPECT_EQ(made.typed, expected.typed);
    for (int byte = 0; byte < 256; ++byte) {
      EXPECT_EQ(made.glyphs[byte].bytes, expected.glyphs[byte].bytes) << byte;
      EXPECT_EQ(made.glyphs[byte].alternate, expected.glyphs[byte].alternate) << byte;
    }
  }
}

TEST(TerminalCharset, Latin1ConvertsWhatItHasAndDrawsFramesThroughAcsc) {
  SKIP_UNLESS_KNOWN(kLatin1);
  const TerminalCharset charset = MakeTerminalCharset(kLatin1, WithLineDrawing());
  EXPECT_FALSE(charset.utf8);
  EXPECT_TRUE(charset.uses_alternate);
  ExpectGlyph(charset, 'A', "A", false);
  ExpectGlyph(charset, ' ', " ", false);
  ExpectGlyph(charset, 0x00, " ", false);     // a blank
  ExpectGlyph(charset, 0x82, "\xE9", false);  // é
  ExpectGlyph(charset, 0x81, "\xFC", false);  // ü
  ExpectGlyph(charset, 0x9C, "\xA3", false);  // £
  ExpectGlyph(charset, 0xF8, "\xB0", false);  // °
  ExpectGlyph(charset, 0xFF, "\xA0", false);  // the no-break space
  for (const FrameLine& line : kFrameLines)
    ExpectGlyph(charset, line.byte, std::string(1, line.letter), true);
  // Neither in Latin-1 nor a frame line.
  ExpectGlyph(charset, 0x01, "?", false);  // ☺
  ExpectGlyph(charset, 0xB0, "?", false);  // ░
  ExpectGlyph(charset, 0xDB, "?", false);  // █
  ExpectGlyph(charset, 0x7F, "?", false);  // ⌂
  ExpectGlyph(charset, 0xE0, "?", false);  // α
  for (int byte = 0; byte < 256; ++byte) {
    const std::string& bytes = charset.glyphs[byte].bytes;
    ASSERT_EQ(bytes.size(), 1u) << byte;
    const auto sent = static_cast<unsigned char>(bytes[0]);
    EXPECT_TRUE(sent >= 0x20 && sent != 0x7F && (sent < 0x80 || sent >= 0xA0)) << byte;
  }
}

TEST(TerminalCharset, Latin1WithoutLineDrawingTakesAsciiStandIns) {
  SKIP_UNLESS_KNOWN(kLatin1);
  // No smacs: the letters of acsc cannot be reached.
  TerminalCaps no_switch;
  no_switch.Set(CapAcsChars, WithLineDrawing().c_str());
  no_switch.Set(CapExitAcs, "\x1b(B");
  for (const TerminalCaps& caps : {TerminalCaps{}, no_switch}) {
    const TerminalCharset charset = MakeTerminalCharset(kLatin1, caps.LineDrawingPairs());
    EXPECT_FALSE(charset.uses_alternate);
    for (const FrameLine& line : kFrameLines)
      ExpectGlyph(charset, line.byte, std::string(1, line.stand_in), false);
    ExpectGlyph(charset, 0x82, "\xE9", false);
    ExpectGlyph(charset, 0x01, "?", false);
  }
}

TEST(TerminalCharset, AShapeTheEntryLacksTakesItsStandIn) {
  SKIP_UNLESS_KNOWN(kLatin1);
  // Corners and straight lines, no junctions; and the terminal draws the
  // horizontal line with a byte of its own.
  const TerminalCharset charset = MakeTerminalCharset(kLatin1, WithLineDrawing("jjkkllmmqRxx"));
  EXPECT_TRUE(charset.uses_alternate);
  ExpectGlyph(charset, 0xC9, "l", true);
  ExpectGlyph(charset, 0xCD, "R", true);
  ExpectGlyph(charset, 0xBA, "x", true);
  ExpectGlyph(charset, 0xCE, "+", false);
  ExpectGlyph(charset, 0xC3, "+", false);
}

TEST(TerminalCharset, Koi8HasItsOwnFrameLines) {
  SKIP_UNLESS_KNOWN(kKoi8);
  const TerminalCharset charset = MakeTerminalCharset(kKoi8, WithLineDrawing());
  EXPECT_FALSE(charset.utf8);
  // KOI8-R has single and double frame lines of its own: no line-drawing
  // set is needed for any of them.
  EXPECT_FALSE(charset.uses_alternate);
  ExpectGlyph(charset, 0xC4, "\x80", false);  // ─
  ExpectGlyph(charset, 0xB3, "\x81", false);  // │
  ExpectGlyph(charset, 0xDA, "\x82", false);  // ┌
  ExpectGlyph(charset, 0xCD, "\xA0", false);  // ═
  ExpectGlyph(charset, 0xBA, "\xA1", false);  // ║
  ExpectGlyph(charset, 0xC9, "\xA5", false);  // ╔
  ExpectGlyph(charset, 0xDB, "\x8D", false);  // █
  ExpectGlyph(charset, 0xF8, "\x9C", false);  // °
  ExpectGlyph(charset, 'z', "z", false);
  ExpectGlyph(charset, 0x82, "?", false);  // é: not in KOI8-R
  ExpectGlyph(charset, 0x01, "?", false);
}

TEST(TerminalCharset, AsciiSendsNoByteAbove7Fh) {
  SKIP_UNLESS_KNOWN(kAscii);
  for (const bool line_drawing : {true, false}) {
    SCOPED_TRACE(line_drawing ? "with acsc" : "without acsc");
    const TerminalCharset charset =
        MakeTerminalCharset(kAscii, line_drawing ? WithLineDrawing() : "");
    EXPECT_FALSE(charset.utf8);
    EXPECT_EQ(charset.uses_alternate, line_drawing);
    for (int byte = 0; byte < 256; ++byte) {
      for (const char c : charset.glyphs[byte].bytes) {
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
            << byte;
      }
    }
    for (int byte = 0x20; byte < 0x7F; ++byte)
      ExpectGlyph(charset, byte, std::string(1, char(byte)), false);
    ExpectGlyph(charset, 0x82, "?", false);
    for (const FrameLine& line : kFrameLines) {
      ExpectGlyph(charset, line.byte, std::string(1, line_drawing ? line.letter : line.stand_in),
                  line_drawing);
    }
  }
}

TEST(TerminalCharset, AnUnknownCodesetGetsAsciiAlone) {
  const TerminalCharset charset = MakeTerminalCharset("NO-SUCH-CODESET-42", "");
  EXPECT_FALSE(charset.utf8);
  ExpectGlyph(charset, 'K', "K", false);
  ExpectGlyph(charset, 0x82, "?", false);
  ExpectGlyph(charset, 0xCD, "-", false);
  for (int byte = 0; byte < 256; ++byte) EXPECT_EQ(charset.typed[byte], 0) << byte;
}

TEST(TerminalCharset, TypedLatin1BecomesCodePage437) {
  SKIP_UNLESS_KNOWN(kLatin1);
  const TerminalCharset charset = MakeTerminalCharset(kLatin1, "");
  EXPECT_EQ(charset.typed[0xE9], 0x82);  // é
  EXPECT_EQ(charset.typed[0xFC], 0x81);  // ü
  EXPECT_EQ(charset.typed[0xC7], 0x80);  // Ç
  EXPECT_EQ(charset.typed[0xB0], 0xF8);  // °
  EXPECT_EQ(charset.typed[0xA0], 0xFF);  // the no-break space
  EXPECT_EQ(charset.typed[0xA4], 0);     // ¤: not in code page 437
  EXPECT_EQ(charset.typed[0xD7], 0);     // ×
  EXPECT_EQ(charset.typed[0x85], 0);     // a C1 control
  // Every byte that has a counterpart comes back as the glyph it is shown as.
  for (int byte = 0x80; byte < 256; ++byte) {
    const std::uint8_t pc = charset.typed[byte];
    if (pc != 0) {
      EXPECT_EQ(charset.glyphs[pc].bytes, std::string(1, static_cast<char>(byte))) << byte;
    }
  }
}

TEST(TerminalCharset, TypedKoi8AndAscii) {
  SKIP_UNLESS_KNOWN(kKoi8);
  SKIP_UNLESS_KNOWN(kAscii);
  const TerminalCharset koi8 = MakeTerminalCharset(kKoi8, "");
  EXPECT_EQ(koi8.typed[0x9C], 0xF8);  // °
  EXPECT_EQ(koi8.typed[0x9F], 0xF6);  // ÷
  EXPECT_EQ(koi8.typed[0x80], 0xC4);  // ─
  EXPECT_EQ(koi8.typed[0xC1], 0);     // а: no Cyrillic in code page 437
  const TerminalCharset ascii = MakeTerminalCharset(kAscii, "");
  for (int byte = 0; byte < 256; ++byte) EXPECT_EQ(ascii.typed[byte], 0) << byte;
}

// A codeset in which some upper byte only starts a character: EUC-JP, whose
// upper bytes all do, and ISO 6937, whose accents come before their letter
// while others stand alone (A3h is £, which code page 437 has).
TEST(TerminalCharset, AMultibyteCodesetDropsTypedUpperBytes) {
  int compared = 0;
  for (const char* codeset : {"EUC-JP", "ISO_6937"}) {
    if (!CodesetKnown(codeset)) continue;
    ++compared;
    SCOPED_TRACE(codeset);
    const TerminalCharset charset = MakeTerminalCharset(codeset, "");
    EXPECT_FALSE(charset.utf8);
    for (int byte = 0; byte < 256; ++byte) EXPECT_EQ(charset.typed[byte], 0) << byte;
  }
  if (compared == 0) GTEST_SKIP() << "iconv knows neither EUC-JP nor ISO_6937";
}

// Where iconv's answer for a glyph is not that glyph as the terminal would
// show it, the codeset counts as lacking it: an approximation (the
// transliteration a codeset name may ask for makes "!!" of ‼ and "|" of
// │, and counts them irreversible) takes up more or other cells, and a
// stateful codeset's escape sequences (ISO-2022-JP's around ─) would
// act on the terminal instead of showing.
TEST(TerminalCharset, TakesNoApproximationAndNoControlByteForAGlyph) {
  int compared = 0;
  for (const char* codeset : {"ISO-8859-1//TRANSLIT", "ISO-2022-JP"}) {
    if (!CodesetKnown(codeset)) continue;
    ++compared;
    SCOPED_TRACE(codeset);
    const TerminalCharset charset = MakeTerminalCharset(codeset, WithLineDrawing());
    for (const FrameLine& line : kFrameLines)
      ExpectGlyph(charset, line.byte, std::string(1, line.letter), true);
    ExpectGlyph(charset, 0x13, "?", false);  // ‼
    ExpectGlyph(charset, 'A', "A", false);
    for (int byte = 0; byte < 256; ++byte) {
      const std::string& bytes = charset.glyphs[byte].bytes;
      EXPECT_EQ(bytes.size(), 1u) << byte;
      for (const char c : bytes) {
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << byte;
      }
    }
  }
  if (compared == 0) GTEST_SKIP() << "iconv knows neither codeset";
}

// The decoder with a Latin-1 table: each byte of the upper half alone.
TEST(TerminalCharsetKeys, Latin1BytesArriveAsCodePage437) {
  SKIP_UNLESS_KNOWN(kLatin1);
  const TerminalCharset charset = MakeTerminalCharset(kLatin1, "");
  KeyDecoder decoder;
  decoder.utf8 = charset.utf8;
  decoder.eight_bit = charset.typed;
  std::vector<Keystroke> keys;
  DecodeKeys(decoder, "Caf\xE9 \xFC\xA4\x85!\x1b[A", 1000, keys);
  const std::vector<Keystroke> expected = {{'C', 0}, {'a', 0},  {'f', 0}, {0x82, 0},
                                           {' ', 0}, {0x81, 0}, {'!', 0}, {0, 0x48}};
  EXPECT_EQ(keys, expected);
  EXPECT_FALSE(DecoderWaiting(decoder));
  // A byte that would start a UTF-8 character waits for nothing: Ã is not
  // in code page 437, Ä is.
  keys.clear();
  DecodeKeys(decoder, "\xC3\xC4", 1000, keys);
  EXPECT_EQ(keys, (std::vector<Keystroke>{{0x8E, 0}}));
  EXPECT_FALSE(DecoderWaiting(decoder));
}

TEST(TerminalCharsetKeys, Utf8StaysAsItIs) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.utf8);
  std::vector<Keystroke> keys;
  DecodeKeys(decoder, "\xC3\xA9\xC3\xBC", 1000, keys);
  EXPECT_EQ(keys, (std::vector<Keystroke>{{0x82, 0}, {0x81, 0}}));
}

// Sets an environment variable for a test's scope, and puts back the value
// it had (or its absence) at the end.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The codeset of the locale LC_ALL names, among locales of the test's own
// compiled by localedef, and the thread's locale as it was afterwards: the
// global one, or an object the thread had put in force itself.
TEST(LocaleCodeset, ReadsTheNamedLocaleAndLeavesTheThreadsOwn) {
  ScratchDirectory locales;
  struct Made {
    const char* input;
    const char* charmap;
    const char* name;
  };
  for (const Made m :
       {Made{"en_US", kLatin1, "en_US.ISO-8859-1"}, Made{"ru_RU", kKoi8, "ru_RU.KOI8-R"}}) {
    const std::string command = std::string("localedef -i ") + m.input + " -f " + m.charmap + " '" +
                                (locales.Path() / m.name).string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    if (!std::filesystem::is_directory(locales.Path() / m.name)) {
      GTEST_SKIP() << "localedef could not make " << m.name << " (status " << status << ")";
    }
  }
  const ScopedVariable path("LOCPATH", locales.Path().string());
  const locale_t own = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(own, static_cast<locale_t>(0));

  struct Case {
    const char* locale;
    const char* codeset;
  };
  const Case cases[] = {
      {"en_US.ISO-8859-1", kLatin1},      // made above
      {"ru_RU.KOI8-R", kKoi8},            // made above
      {"C", kAscii},                      // the C locale is ASCII
      {"xx_NOWHERE.ISO-8859-1", kAscii},  // not installed: ASCII
      {"xx_NOWHERE.UTF-8", "UTF-8"},      // named UTF-8: taken at its word
  };
  for (const Case& c : cases) {
    for (const bool thread_has_own : {false, true}) {
      SCOPED_TRACE(std::string(c.locale) + (thread_has_own ? ", thread locale" : ", global"));
      const ScopedVariable all("LC_ALL", c.locale);
      const locale_t before = thread_has_own ? own : LC_GLOBAL_LOCALE;
      uselocale(before);
      EXPECT_EQ(LocaleCodeset(), c.codeset);
      EXPECT_EQ(uselocale(static_cast<locale_t>(0)), before);
      EXPECT_STREQ(nl_langinfo(CODESET), kAscii) << "the program's own locale changed";
      uselocale(LC_GLOBAL_LOCALE);
    }
  }
  freelocale(own);
}

}  // namespace
