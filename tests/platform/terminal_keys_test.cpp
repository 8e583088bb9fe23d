// The key decoder: byte sequences of xterm and the Linux console, UTF-8
// and the erase keys, to PC keystrokes; sequences split across reads and a
// lone Esc that waits for its delay.
#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The keys as text, so that a failed comparison prints something readable: Up followed by the
// letter a comes out as "[0,48][61,0]". The casts to int matter, since a byte-wide field would
// otherwise go into the stream as a character. An empty list gives an empty string.
std::string Show(const std::vector<Keystroke>& keys) {
  std::ostringstream out;
  out << std::hex;
  for (const Keystroke& key : keys) out << "[" << int(key.character) << "," << int(key.scan) << "]";
  return out.str();
}

// Each call has a fresh decoder, so no case can see what another left waiting. All the bytes
// arrive in one read at time 0 and no later read follows: a sequence left unfinished gives no key
// here, and a test of the delay has to drive DecodeKeys itself.
std::vector<Keystroke> Decode(const std::string& bytes, std::uint8_t erase_byte = 127) {
  KeyDecoder decoder;
  decoder.erase_byte = erase_byte;
  std::vector<Keystroke> keys;
  DecodeKeys(decoder, bytes, 0, keys);
  return keys;
}

// A key that has no character: the zero says so, and the scan code alone tells which key it is.
constexpr Keystroke Extended(std::uint8_t scan) { return Keystroke{0, scan}; }

// Each row is decoded alone, in a single read. Where an x follows a sequence that gives no key, it
// must still arrive: that shows the decoder stops exactly at the sequence's final byte and takes
// nothing of the text behind it.
TEST(DecodeKeys, SequencesGiveExtendedKeys) {
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<Keystroke> keys;
  };
  // In xterm's sequences the number after the semicolon is one more than the sum of Shift 1, Alt 2
  // and Ctrl 4. So "1;5D" is Left with Ctrl and expects 73h in place of 4Bh, and "3;3~" is Delete
  // with Alt and expects A3h in place of 53h.
  const Case cases[] = {
      {"xterm Up", "\x1b[A", {Extended(0x48)}},
      {"xterm Down", "\x1b[B", {Extended(0x50)}},
      {"xterm Right", "\x1b[C", {Extended(0x4D)}},
      {"xterm Left", "\x1b[D", {Extended(0x4B)}},
      {"application Up", "\x1bOA", {Extended(0x48)}},
      {"application Left", "\x1bOD", {Extended(0x4B)}},
      {"xterm Home", "\x1b[H", {Extended(0x47)}},
      {"xterm End", "\x1b[F", {Extended(0x4F)}},
      {"application Home", "\x1bOH", {Extended(0x47)}},
      {"application End", "\x1bOF", {Extended(0x4F)}},
      {"Linux Home", "\x1b[1~", {Extended(0x47)}},
      {"Linux End", "\x1b[4~", {Extended(0x4F)}},
      {"rxvt Home", "\x1b[7~", {Extended(0x47)}},
      {"rxvt End", "\x1b[8~", {Extended(0x4F)}},
      {"Insert", "\x1b[2~", {Extended(0x52)}},
      {"Delete", "\x1b[3~", {Extended(0x53)}},
      {"PgUp", "\x1b[5~", {Extended(0x49)}},
      {"PgDn", "\x1b[6~", {Extended(0x51)}},
      {"xterm F1", "\x1bOP", {Extended(0x3B)}},
      {"xterm F4", "\x1bOS", {Extended(0x3E)}},
      {"xterm F5", "\x1b[15~", {Extended(0x3F)}},
      {"F6", "\x1b[17~", {Extended(0x40)}},
      {"F10", "\x1b[21~", {Extended(0x44)}},
      {"F11", "\x1b[23~", {Extended(0x85)}},
      {"F12", "\x1b[24~", {Extended(0x86)}},
      {"Linux F1", "\x1b[[A", {Extended(0x3B)}},
      {"Linux F5", "\x1b[[E", {Extended(0x3F)}},
      {"VT220 F1", "\x1b[11~", {Extended(0x3B)}},
      {"Ctrl-Left", "\x1b[1;5D", {Extended(0x73)}},
      {"Ctrl-Right", "\x1b[1;5C", {Extended(0x74)}},
      {"Shift-Up keeps Up", "\x1b[1;2A", {Extended(0x48)}},
      {"Alt-Delete", "\x1b[3;3~", {Extended(0xA3)}},
      {"Ctrl-Home", "\x1b[1;5H", {Extended(0x77)}},
      {"Shift-F1", "\x1b[1;2P", {Extended(0x54)}},
      {"Ctrl-F5", "\x1b[15;5~", {Extended(0x62)}},
      {"Alt-F12", "\x1b[24;3~", {Extended(0x8C)}},
      {"Shift-Tab", "\x1b[Z", {Extended(0x0F)}},
      {"keypad Enter", "\x1bOM", {Keystroke{13, 0x1C}}},
      {"unknown CSI swallowed whole", "\x1b[99~x", {Keystroke{'x', 0}}},
      {"private CSI swallowed whole", "\x1b[?1;2cx", {Keystroke{'x', 0}}},
      {"mouse-like CSI swallowed", "\x1b[<0;3;4Mx", {Keystroke{'x', 0}}},
      {"Alt-letter swallowed", "\x1bqx", {Keystroke{'x', 0}}},
      {"Esc before a sequence", "\x1b\x1b[A", {Keystroke{27, 0x01}, Extended(0x48)}},
      {"two keys in one read", "\x1b[A\x1b[B", {Extended(0x48), Extended(0x50)}},
      // A sequence cut short by an Esc is dropped; the Esc starts the next key.
      {"Alt-O before an arrow", "\x1bO\x1b[A", {Extended(0x48)}},
      {"Alt-O and a digit before an arrow", "\x1bO5\x1b[A", {Extended(0x48)}},
      {"Linux F-key start before an arrow", "\x1b[[\x1b[A", {Extended(0x48)}},
      {"Alt-O before Enter", "\x1bO\r", {Keystroke{13, 0x1C}}},
      {"private CSI with a long number", "\x1b[>77777777777777cx", {Keystroke{'x', 0}}},
      {"text around a key", "a\x1b[3~b", {Keystroke{'a', 0}, Extended(0x53), Keystroke{'b', 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys));
  }
}

TEST(DecodeKeys, CharactersAndControlKeys) {
  struct Case {
    const char* label;
    std::string bytes;
    // The byte the terminal's erase key sends, given to the decoder before it reads anything.
    std::uint8_t erase_byte;
    std::vector<Keystroke> keys;
  };
  // The erase byte decides what DEL means: {8, 0Eh} when it is 127, {127, 0Eh} when it is 8 or
  // 18h, while BS is Backspace under both 8 and 127. Ctrl-@ needs a counted string, because a
  // plain literal would end at its NUL and be empty. The C1 case is written as two literals
  // because A is a hex digit and would be read as part of the escape.
  const Case cases[] = {
      {"ASCII", "Az9 ~", 127, {{'A', 0}, {'z', 0}, {'9', 0}, {' ', 0}, {'~', 0}}},
      {"CR is Enter", "\r", 127, {{13, 0x1C}}},
      {"LF is Ctrl-Enter, which no line takes as Enter", "\n", 127, {{10, 0x1C}}},
      {"CR LF is one Enter", "\r\n", 127, {{13, 0x1C}, {10, 0x1C}}},
      {"VERASE ^X is Backspace", "\x18", 0x18, {{8, 0x0E}}},
      {"with VERASE ^X, DEL is Ctrl-Backspace", "\x7f", 0x18, {{127, 0x0E}}},
      {"a printable VERASE is Backspace", "a#", '#', {{'a', 0}, {8, 0x0E}}},
      {"DEL with VERASE 127 is Backspace", "\x7f", 127, {{8, 0x0E}}},
      {"BS (Ctrl-H) with VERASE 127 is Backspace too", "\b", 127, {{8, 0x0E}}},
      {"BS with VERASE 8 is Backspace", "\b", 8, {{8, 0x0E}}},
      {"DEL with VERASE 8 is Ctrl-Backspace", "\x7f", 8, {{127, 0x0E}}},
      {"Ctrl-S arrives", "\x13", 127, {{19, 0}}},
      {"Ctrl-A arrives", "\x01", 8, {{1, 0}}},
      {"Ctrl-D and Ctrl-F arrive", "\x04\x06", 127, {{4, 0}, {6, 0}}},
      {"Tab", "\t", 127, {{9, 0x0F}}},
      {"Ctrl-@ is no break", std::string(1, '\0'), 127, {{0, 0x03}}},
      {"e acute", "\xc3\xa9", 127, {{0x82, 0}}},
      {"C cedilla", "\xc3\x87", 127, {{0x80, 0}}},
      {"u umlaut", "\xc3\xbc", 127, {{0x81, 0}}},
      {"box drawing", "\xe2\x95\x90", 127, {{0xCD, 0}}},
      {"sharp s", "\xc3\x9f", 127, {{0xE1, 0}}},
      {"euro sign has no byte", "\xe2\x82\xac", 127, {}},
      {"emoji has no byte", "\xf0\x9f\x98\x80", 127, {}},
      {"smiley glyph is no Ctrl-A", "\xe2\x98\xba", 127, {}},
      {"stray continuation dropped", "\x80x", 127, {{'x', 0}}},
      {"cut-off character dropped", "\xc3x", 127, {{'x', 0}}},
      {"C1 CSI byte dropped",
       "\x9b"
       "A",
       127,
       {{'A', 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Compared as text, so a failure shows both key lists in hex.
    EXPECT_EQ(Show(Decode(c.bytes, c.erase_byte)), Show(c.keys));
  }
}

// What a terminal sends on its own (mouse reports, answers to queries) is
// no key: it is dropped whole, and the keys around it stay.
TEST(DecodeKeys, TerminalRepliesGiveNoKeys) {
  // Plain letters put around a reply: one missing means the reply took too much, and an extra key
  // means it ended too early.
  const Keystroke a{'a', 0};
  const Keystroke b{'b', 0};
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<Keystroke> keys;
  };
  // An X10 report is Esc [ M and three more bytes, so in "\x1b[M !!b" the space and both
  // exclamation marks belong to it and b is the next key. A byte below 32 cannot be one of the
  // three: it ends the report and is decoded as a key itself, as the CR that arrives as Enter.
  const Case cases[] = {
      {"X10 mouse report", "a\x1b[M !!b", {a, b}},
      {"X10 mouse report far right, bytes above 7Fh",
       "a\x1b[M#\xff\xc8"
       "b",
       {a, b}},
      {"a byte below 32 shows no mouse report", "\x1b[M \ra", {Keystroke{13, 0x1C}, a}},
      {"mouse report cut short by an arrow", "\x1b[M!\x1b[A", {Extended(0x48)}},
      {"OSC colour reply ended by BEL",
       "a\x1b]10;rgb:ff/ff/ff\x07"
       "b",
       {a, b}},
      {"OSC colour reply ended by ST", "a\x1b]11;rgb:0000/0000/0000\x1b\\b", {a, b}},
      {"OSC reply longer than any key",
       "a\x1b]52;c;" + std::string(100, 'Q') +
           "\x07"
           "b",
       {a, b}},
      {"DCS status reply", "a\x1bP1$r0m\x1b\\b", {a, b}},
      {"APC reply", "a\x1b_Gi=1;OK\x1b\\b", {a, b}},
      {"a reply cut short by an arrow", "\x1b]10;rgb\x1b[Aa", {Extended(0x48), a}},
      {"Esc Esc inside a reply", "\x1b]1\x1b\x1b[A", {Keystroke{27, 0x01}, Extended(0x48)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys));
  }

  // A reply that never ends (Alt-] typed, say) ends with the delay: what is
  // typed after it are keys again.
  KeyDecoder decoder;
  // Never cleared below, so the last comparison also shows that the 1 and the x gave no key.
  std::vector<Keystroke> keys;
  DecodeKeys(decoder, "\x1b]1", 0, keys);
  // The x comes inside the delay and is taken as part of the reply. It does not start the delay
  // anew: the wait is over at kEscapeDelayMs, counted from the first read.
  DecodeKeys(decoder, "x", kEscapeDelayMs - 1, keys);
  EXPECT_TRUE(DecoderWaiting(decoder));
  // A read without bytes only tells the decoder the time.
  DecodeKeys(decoder, "", kEscapeDelayMs, keys);
  EXPECT_FALSE(DecoderWaiting(decoder));
  DecodeKeys(decoder, "ab", kEscapeDelayMs, keys);
  EXPECT_EQ(Show(keys), Show({a, b}));
}

// Every split of a sequence into two reads, close together, decodes as
// the whole does.
TEST(DecodeKeys, SplitAcrossReads) {
  const std::string inputs[] = {
      "\x1b[A",
      "\x1b[15;5~",
      "\x1b[[C",
      "\x1bOP",
      "\xe2\x95\x90",
      "x\x1b[3~y",
      "\x1b\x1b[B",
      // Longer than any key: noise however it is split.
      "\x1b[" + std::string(40, '1') + "~",
      // Replies: a mouse report, control strings ended by BEL and by ST.
      "a\x1b[M !!b",
      "a\x1b]10;rgb:ff/ff/ff\x07"
      "b",
      "a\x1bP1$r0m\x1b\\b",
      "a\x1b]52;c;" + std::string(40, 'Q') + "\x1b\\b",
  };
  // This compares the decoder with itself: what each sequence should mean is checked by the tables
  // above, and here only that the cut makes no difference.
  for (const std::string& input : inputs) {
    const std::string whole = Show(Decode(input));
    // Both parts hold at least one byte, so "\x1b[A" is cut after the Esc and after the bracket.
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
      SCOPED_TRACE(testing::PrintToString(input) + " cut at " + std::to_string(cut));
      KeyDecoder decoder;
      std::vector<Keystroke> keys;
      DecodeKeys(decoder, input.substr(0, cut), 0, keys);
      // The last millisecond inside the delay. One later, an Esc that ends the first part would
      // count as a key of its own and the result would differ from the whole.
      DecodeKeys(decoder, input.substr(cut), kEscapeDelayMs - 1, keys);
      EXPECT_EQ(Show(keys), whole);
      // The right keys are not enough: a leftover start of a sequence would swallow or change the
      // next key typed.
      EXPECT_FALSE(DecoderWaiting(decoder));
    }
  }
}

TEST(DecodeKeys, LoneEscWaitsForItsDelay) {
  KeyDecoder decoder;
  std::vector<Keystroke> keys;
  DecodeKeys(decoder, "\x1b", 0, keys);
  EXPECT_TRUE(keys.empty()) << "an Esc may start a sequence";
  EXPECT_TRUE(DecoderWaiting(decoder));
  DecodeKeys(decoder, "", kEscapeDelayMs - 1, keys);
  EXPECT_TRUE(keys.empty()) << "still inside the delay";
  // The delay is over at exactly kEscapeDelayMs, not one millisecond after it.
  DecodeKeys(decoder, "", kEscapeDelayMs, keys);
  EXPECT_EQ(Show(keys), Show({Keystroke{27, 0x01}}));
  EXPECT_FALSE(DecoderWaiting(decoder));

  // A key typed after the delay is a key of its own, not part of a sequence.
  keys.clear();
  // The same decoder goes on with the time back at 0, which works here because nothing is waiting
  // any more.
  DecodeKeys(decoder, "\x1b", 0, keys);
  // The time has to be looked at before the new bytes: the Esc that has waited too long is given
  // out first, and only then is "[A" read. The other way round, the three bytes would join into
  // Up.
  DecodeKeys(decoder, "[A", kEscapeDelayMs + 20, keys);
  EXPECT_EQ(Show(keys), Show({Keystroke{27, 0x01}, Keystroke{'[', 0}, Keystroke{'A', 0}}));

  // The start of a longer sequence that never finishes is dropped, not typed.
  keys.clear();
  DecodeKeys(decoder, "\x1b[1;", 0, keys);
  // Unlike the lone Esc, which becomes a key when its delay ends, this start gives nothing:
  // neither an Esc nor the characters "[1;".
  DecodeKeys(decoder, "", kEscapeDelayMs, keys);
  EXPECT_TRUE(keys.empty()) << Show(keys);
  EXPECT_FALSE(DecoderWaiting(decoder));
}

}  // namespace
