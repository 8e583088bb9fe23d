// The ShortString operations: clipping at 255, positions out of range,
// unsigned ordering, fill and centring widths, word scans, upper-casing.
#include "text/short_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks each ShortString operation by building its input as a std::string, converting it with
// ToShortString and comparing the result, usually turned back by AsStd, with the expected bytes.
// Most tests walk a table whose label SCOPED_TRACE adds to a failure. Positions count from 1 and a
// text holds at most 255 bytes, so the cases crowd around 0, 1, 255 and the limits of 16-bit
// arguments. The tests share no state and can run in any order.
std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

// 255 distinct-looking bytes, so a cut in the wrong place shows.
std::string Counting(std::size_t count) {
  std::string s;
  // The letters repeat every 26 bytes, so a cut or shift that is off by 1 to 25 places changes the
  // text. Byte 255 has index 254, and 254 % 26 = 20 makes it a U.
  for (std::size_t i = 0; i < count; ++i) s.push_back(static_cast<char>('A' + i % 26));
  return s;
}

TEST(Text, KeepsTheFirst255Bytes) {
  const std::string long_text = Counting(300);
  EXPECT_EQ(AsStd(ToShortString(long_text)), long_text.substr(0, 255));
  // A length kept in one byte without clipping would come out as 300 - 256 = 44.
  EXPECT_EQ(ToShortString(long_text).length, 255);
  EXPECT_EQ(AsStd(ToShortString(std::string("a\0b", 3))), std::string("a\0b", 3));
}

TEST(Slice, ClipsStartAndCount) {
  struct Case {
    const char* label;
    std::string text;
    std::int16_t start;
    std::int16_t count;
    std::string expected;
  };
  // A start below 1 is raised to 1 and the count stays whole, so start 0 with count 3 gives HEL.
  // From 255 of a full text only one byte is left, whatever the count.
  const Case cases[] = {
      {"start beyond the length", "HELLO", 7, 3, ""},
      {"start just past the end", "HELLO", 6, 1, ""},
      {"start 0 counts as 1", "HELLO", 0, 3, "HEL"},
      {"very negative start", "HELLO", -32768, 2, "HE"},
      {"count past the end gives the rest", "HELLO", 3, 100, "LLO"},
      {"negative count", "HELLO", 2, -1, ""},
      {"largest count", "HELLO", 1, 32767, "HELLO"},
      {"last character", "HELLO", 5, 1, "O"},
      {"keyword prefix of a short line", "NET", 1, 4, "NET"},
      {"from 255 of a full text", Counting(255), 255, 10, Counting(255).substr(254)},
      {"empty text", "", 1, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AsStd(Slice(ToShortString(c.text), c.start, c.count)), c.expected);
  }
}

TEST(Erase, RemovesInPlaceWithClipping) {
  struct Case {
    const char* label;
    std::string text;
    std::int16_t start;
    std::int16_t count;
    std::string expected;
  };
  // Unlike Slice, a start below 1 uses up part of the count. Start 0 with count 3 covers positions
  // 0, 1 and 2, so only A and B go; start -2 with count 4 covers -2 to 1, so only A goes. Start 2
  // with count 32767 ends at 32769, which a 16-bit sum could not hold.
  const Case cases[] = {
      {"start and count equal to the length drop the last", "VALUE\\", 6, 6, "VALUE"},
      {"the front of a keyword line", "OPERATOR NAME John", 1, 14, "John"},
      {"count larger than the length", "SHORT", 1, 19, ""},
      {"line of exactly k characters", "NET 12", 1, 6, ""},
      {"empty text", "", 1, 1, ""},
      {"count 0", "ABC", 1, 0, "ABC"},
      {"negative count", "ABC", 1, -5, "ABC"},
      {"start beyond the length", "ABC", 4, 2, "ABC"},
      {"range reaching past the end", "ABCDEF", 3, 100, "AB"},
      {"start 0 removes in front of start + count", "ABCDEF", 0, 3, "CDEF"},
      {"negative start removes in front of start + count", "ABCDEF", -2, 4, "BCDEF"},
      {"start + count beyond 16 bits", "ABCDEF", 2, 32767, "A"},
      {"middle", "ABCDEF", 2, 2, "ADEF"},
      {"the last of a full text", Counting(255), 255, 255, Counting(254)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Erase changes its argument, so each case works on a variable of its own.
    ShortString text = ToShortString(c.text);
    Erase(text, c.start, c.count);
    EXPECT_EQ(AsStd(text), c.expected);
  }
}

TEST(Append, CutsAt255) {
  const std::string a = Repeat('a', 200);
  const std::string b = Counting(200);
  // After 200 bytes of the first text there is room for 55 of the second.
  EXPECT_EQ(AsStd(Append(ToShortString(a), ToShortString(b))), a + b.substr(0, 55));
  EXPECT_EQ(AsStd(Append(ToShortString("AB"), ToShortString("CD"))), "ABCD");
  EXPECT_EQ(AsStd(Append(ToShortString(Counting(255)), ToShortString("X"))), Counting(255));
  // Left to right, each step cut: the third part is lost entirely.
  const ShortString step = Append(
      Append(ToShortString(Repeat('x', 250)), ToShortString("12345678")), ToShortString("Z"));
  EXPECT_EQ(AsStd(step), Repeat('x', 250) + "12345");
}

TEST(Ordering, IsUnsignedBytewiseWithShorterFirst) {
  struct Case {
    const char* label;
    std::string a;
    std::string b;
    int expected;  // sign of CompareText(a, b)
  };
  // Bytes compare as 0 to 255: as a signed char 0xC4 would be -60 and fall below 'A'. Length
  // decides only when one text is the beginning of the other, and no blanks are filled in, so the
  // empty text is below a single blank.
  const Case cases[] = {
      {"empty below a blank", "", " ", -1},
      {"control character below a blank", "\x1f", " ", -1},
      {"control then more text below a blank", "\x01zzz", " ", -1},
      {"blank equals blank", " ", " ", 0},
      {"blank and more above a blank", " x", " ", 1},
      {"0xC4 above 'A' (unsigned bytes)", "\xc4", "A", 1},
      {"0x80 above 0x7F", "\x80", "\x7f", 1},
      {"proper beginning below", "NODE", "NODELIST", -1},
      {"first difference decides", "ABZ", "ACA", -1},
      {"same bytes, same length", "NET", "NET", 0},
      {"NUL inside counts", std::string("A\0", 2), "A", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int result = CompareText(ToShortString(c.a), ToShortString(c.b));
    // Reduces the result to -1, 0 or 1, since only its sign is promised.
    EXPECT_EQ((result > 0) - (result < 0), c.expected);
    EXPECT_EQ(ToShortString(c.a) == ToShortString(c.b), c.expected == 0);
    EXPECT_EQ(ToShortString(c.a) < ToShortString(c.b), c.expected < 0);
    EXPECT_EQ(ToShortString(c.b) < ToShortString(c.a), c.expected > 0);
  }
}

TEST(PadRight, FillsButNeverShortens) {
  struct Case {
    const char* label;
    std::string text;
    std::uint8_t fill;
    std::uint8_t width;
    std::string expected;
  };
  const Case cases[] = {
      {"longer than the width stays whole", "ABCDEF", ' ', 4, "ABCDEF"},
      {"empty to 4", "", ' ', 4, "    "},
      {"width 0", "AB", ' ', 0, "AB"},
      {"exact width", "ABCD", ' ', 4, "ABCD"},
      {"other fill", "7", '0', 3, "700"},
      {"to 255", "A", '.', 255, "A" + Repeat('.', 254)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AsStd(PadRightWith(ToShortString(c.text), c.fill, c.width)), c.expected);
    // PadRight has no fill argument, so it can only be held to the cases that fill with blanks.
    if (c.fill == ' ') {
      EXPECT_EQ(AsStd(PadRight(ToShortString(c.text), c.width)), c.expected);
    }
  }
}

TEST(Centre, PutsTheOddFillOnTheRight) {
  struct Case {
    const char* label;
    std::string text;
    std::uint8_t fill;
    std::uint8_t width;
    std::string expected;
  };
  const std::string thirteen = "KALVOR 1.0 ok";
  // The left side gets half the missing width, rounded down: 38 - 13 = 25 gives 12 and 13, and 68
  // - 13 = 55 gives 27 and 28. With one byte missing, the left gets none.
  const Case cases[] = {
      {"13 in 38", thirteen, ' ', 38, Repeat(' ', 12) + thirteen + Repeat(' ', 13)},
      {"13 in 68", thirteen, ' ', 68, Repeat(' ', 27) + thirteen + Repeat(' ', 28)},
      {"exactly the width", "ABCD", '*', 4, "ABCD"},
      {"longer than the width", "ABCDE", '*', 3, "ABCDE"},
      {"empty text", "", '-', 3, "---"},
      {"one fill", "AB", '*', 3, "AB*"},
      {"to 255", "X", '.', 255, Repeat('.', 127) + "X" + Repeat('.', 127)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AsStd(CentreWith(ToShortString(c.text), c.fill, c.width)), c.expected);
    if (c.fill == ' ') {
      EXPECT_EQ(AsStd(CentreText(ToShortString(c.text), c.width)), c.expected);
    }
  }
}

TEST(Words, SplitOnTheDelimitersOnly) {
  struct Case {
    const char* label;
    std::string text;
    std::uint8_t n;
    std::uint8_t start;
    std::string word;
  };
  // Puts the word at the last possible position, where a scan with a one-byte index has no next
  // value to step to.
  const std::string full_words = Repeat(' ', 254) + "W";  // one word at 255
  const Case cases[] = {
      {"a run of blanks separates once", "ECHO AREA   FIDO", 3, 13, "FIDO"},
      {"leading blanks are skipped", "  LEADING", 1, 3, "LEADING"},
      {"fewer words than asked", "ONE TWO", 3, 0, ""},
      {"word 0", "ONE TWO", 0, 0, ""},
      {"a tab is a word character", "A\tB C", 1, 1, "A\tB"},
      {"only blanks", "    ", 1, 0, ""},
      {"empty text", "", 1, 0, ""},
      {"last word runs to the end", "ID NAME PATH\\", 3, 9, "PATH\\"},
      {"trailing blanks", "ID   ", 1, 1, "ID"},
      {"a word in position 255", full_words, 1, 255, "W"},
      {"no second word in a full text", full_words, 2, 0, ""},
      {"255 one-letter words, the last",
       [] {
         std::string s;
         // 128 pairs make 256 bytes, and the cut to 255 drops the last blank. Word n starts at 2n
         // - 1, so word 128 starts at 255.
         for (int i = 0; i < 128; ++i) s += "x ";
         return s.substr(0, 255);
       }(),
       128, 255, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WordStart(c.n, ToShortString(c.text), BlankOnly), c.start);
    EXPECT_EQ(AsStd(WordAt(c.n, ToShortString(c.text), BlankOnly)), c.word);
  }
}

TEST(Words, OtherDelimiterSets) {
  // Only the bytes set here separate words. The blank is not among them, so "B C" below stays one
  // word.
  DelimiterSet commas;
  commas.set(',');
  commas.set(0xC4);  // a byte above 0x7F works as a delimiter too
  EXPECT_EQ(AsStd(WordAt(2, ToShortString("ARC,,LHARC,PKPAK"), commas)), "LHARC");
  EXPECT_EQ(AsStd(WordAt(2,
                         ToShortString("A\xc4"
                                       "B C"),
                         commas)),
            "B C");
  // A text of delimiters alone has no first word, which is reported as position 0.
  EXPECT_EQ(WordStart(1, ToShortString(",,,"), commas), 0);
}

TEST(UpperCase, FollowsTheCodePageTable) {
  struct Case {
    const char* label;
    std::uint8_t from;
    std::uint8_t to;
  };
  const Case cases[] = {
      {"a", 'a', 'A'},
      {"z", 'z', 'Z'},
      {"backquote below a", '`', '`'},
      {"brace above z", 123, 123},
      {"capital stays", 'Q', 'Q'},
      {"128 C cedilla unchanged", 128, 128},
      {"u diaeresis", 129, 154},
      {"e acute", 130, 144},
      {"c cedilla", 135, 128},
      {"ae", 145, 146},
      {"o diaeresis", 148, 153},
      {"y diaeresis loses its accent", 152, 'Y'},
      {"a acute loses its accent", 160, 'A'},
      {"n tilde", 164, 165},
      {"masculine ordinal", 167, 'O'},
      {"168 unchanged", 168, 168},
      {"255 unchanged", 255, 255},
      {"0 unchanged", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(UpperCaseChar(c.from), c.to);
  }
  // Every code above the table is its own upper case.
  for (int code = 168; code <= 255; ++code) {
    EXPECT_EQ(UpperCaseChar(static_cast<std::uint8_t>(code)), code) << code;
  }
}

TEST(UpperCase, TextKeepsItsLength) {
  // The literals are split because a following e would be read as part of the hex escape, and the
  // NUL is added separately because it would end a plain literal.
  const std::string mixed =
      "Echo Area \x82t\xa4"
      "e\x81" +
      std::string(1, '\0') + "{";
  const std::string upper =
      "ECHO AREA \x90T\xa5"
      "E\x9a" +
      std::string(1, '\0') + "{";
  EXPECT_EQ(AsStd(UpperCaseText(ToShortString(mixed))), upper);
  // The text is cut to 255 bytes before the conversion, so abc is already gone.
  ShortString line = ToShortString(Counting(255) + "abc");
  line = UpperCaseText(line);  // stored back into the variable passed
  EXPECT_EQ(line.length, 255);
}

}  // namespace
