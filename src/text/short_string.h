// ShortString: text of 0 to 255 code page 437 bytes, and the operations the
// conversion cuts, pads, centres and upper-cases its lines with. Every
// operation but Erase returns a new value, so a result may be stored back
// into the variable that was passed. Positions are 1-based.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

struct ShortString {
  std::uint8_t length = 0;
  std::array<std::uint8_t, 255> chars{};

  // The character at 1-based position; positions past the length read 0.
  std::uint8_t At(int position) const {
    return position >= 1 && position <= length ? chars[position - 1] : 0;
  }
};

// A set of byte values, one membership bit per value.
using DelimiterSet = std::bitset<256>;

// The set that holds only the blank (32): tabs are word characters.
extern const DelimiterSet BlankOnly;

// Builds a ShortString from bytes, keeping the first 255.
ShortString ToShortString(std::string_view bytes);

// The bytes of text as a std::string (for messages and tests).
std::string AsStd(const ShortString& text);

// The characters of text from start on, at most count of them.
ShortString Slice(ShortString text, std::int16_t start, std::int16_t count);

// Removes count characters from start on, in place.
void Erase(ShortString& text, std::int16_t start, std::int16_t count);

// a followed by b, cut to 255 characters.
ShortString Append(ShortString a, ShortString b);

// Byte-wise unsigned ordering; a proper beginning orders below the text.
int CompareText(const ShortString& a, const ShortString& b);
bool operator==(const ShortString& a, const ShortString& b);
bool operator<(const ShortString& a, const ShortString& b);

// text filled on the right with fill up to width; never shortened.
ShortString PadRightWith(ShortString text, std::uint8_t fill, std::uint8_t width);
ShortString PadRight(ShortString text, std::uint8_t width);

// text centred in width fill characters; an odd fill character goes right.
ShortString CentreWith(ShortString text, std::uint8_t fill, std::uint8_t width);
ShortString CentreText(ShortString text, std::uint8_t width);

// 1-based position of the first character of word n, or 0.
std::uint8_t WordStart(std::uint8_t n, ShortString text, const DelimiterSet& delimiters);

// Word n of text, or the empty text.
ShortString WordAt(std::uint8_t n, ShortString text, const DelimiterSet& delimiters);

// Upper case by the code page 437 table (a-z and codes 129 to 167).
std::uint8_t UpperCaseChar(std::uint8_t c);
ShortString UpperCaseText(ShortString text);
