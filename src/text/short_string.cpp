// The ShortString operations: slicing, erasing, appending, ordering, filling,
// centring, word location and code page 437 upper-casing. No state; every
// position is 1-based and every result is cut to 255 characters.
#include "text/short_string.h"

#include <algorithm>

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(1);

namespace {

constexpr int MaxLength = 255;

DelimiterSet MakeBlankOnly() {
  DelimiterSet set;
  set.set(' ');
  return set;
}

// Slice on int arguments, so that Erase can pass start + count without the
// 16-bit sum wrapping round.
ShortString SliceWide(const ShortString& text, int start, int count) {
  ShortString result;
  if (start < 1) start = 1;
  if (start > text.length) return result;
  if (count < 0) count = 0;
  const int available = text.length - start + 1;
  result.length = static_cast<std::uint8_t>(std::min(count, available));
  std::copy_n(text.chars.begin() + (start - 1), result.length, result.chars.begin());
  return result;
}

// Upper-case forms of codes 129 to 167. Letters without a capital of their own
// in code page 437 lose their accent.
constexpr std::uint8_t UpperCaseTable[39] = {
    154,  // 129 u diaeresis -> U diaeresis
    144,  // 130 e acute -> E acute
    65,   // 131 a circumflex -> A
    142,  // 132 a diaeresis -> A diaeresis
    65,   // 133 a grave -> A
    143,  // 134 a ring -> A ring
    128,  // 135 c cedilla -> C cedilla
    69,   // 136 e circumflex -> E
    69,   // 137 e diaeresis -> E
    69,   // 138 e grave -> E
    73,   // 139 i diaeresis -> I
    73,   // 140 i circumflex -> I
    73,   // 141 i grave -> I
    142,  // 142 A diaeresis
    143,  // 143 A ring
    144,  // 144 E acute
    146,  // 145 ae -> AE
    146,  // 146 AE
    79,   // 147 o circumflex -> O
    153,  // 148 o diaeresis -> O diaeresis
    79,   // 149 o grave -> O
    85,   // 150 u circumflex -> U
    85,   // 151 u grave -> U
    89,   // 152 y diaeresis -> Y
    153,  // 153 O diaeresis
    154,  // 154 U diaeresis
    155,  // 155 cent sign
    156,  // 156 pound sign
    157,  // 157 yen sign
    158,  // 158 peseta sign
    159,  // 159 florin sign
    65,   // 160 a acute -> A
    73,   // 161 i acute -> I
    79,   // 162 o acute -> O
    85,   // 163 u acute -> U
    165,  // 164 n tilde -> N tilde
    165,  // 165 N tilde
    65,   // 166 feminine ordinal -> A
    79,   // 167 masculine ordinal -> O
};

}  // namespace

const DelimiterSet BlankOnly = MakeBlankOnly();

ShortString ToShortString(std::string_view bytes) {
  ShortString result;
  result.length = static_cast<std::uint8_t>(std::min<std::size_t>(bytes.size(), MaxLength));
  for (int i = 0; i < result.length; ++i) result.chars[i] = static_cast<std::uint8_t>(bytes[i]);
  return result;
}

std::string AsStd(const ShortString& text) {
  return std::string(reinterpret_cast<const char*>(text.chars.data()), text.length);
}

ShortString Slice(ShortString text, std::int16_t start, std::int16_t count) {
  return SliceWide(text, start, count);
}

void Erase(ShortString& text, std::int16_t start, std::int16_t count) {
  if (count <= 0) return;
  const ShortString front = SliceWide(text, 1, start - 1);
  const ShortString back = SliceWide(text, int{start} + int{count}, MaxLength);
  text = Append(front, back);
}

ShortString Append(ShortString a, ShortString b) {
  const int taken = std::min<int>(b.length, MaxLength - a.length);
  std::copy_n(b.chars.begin(), taken, a.chars.begin() + a.length);
  a.length = static_cast<std::uint8_t>(a.length + taken);
  return a;
}

int CompareText(const ShortString& a, const ShortString& b) {
  const int shorter = std::min(a.length, b.length);
  for (int i = 0; i < shorter; ++i) {
    if (a.chars[i] != b.chars[i]) return a.chars[i] < b.chars[i] ? -1 : 1;
  }
  if (a.length == b.length) return 0;
  return a.length < b.length ? -1 : 1;
}

bool operator==(const ShortString& a, const ShortString& b) { return CompareText(a, b) == 0; }

bool operator<(const ShortString& a, const ShortString& b) { return CompareText(a, b) < 0; }

ShortString PadRightWith(ShortString text, std::uint8_t fill, std::uint8_t width) {
  if (text.length >= width) return text;
  std::fill(text.chars.begin() + text.length, text.chars.begin() + width, fill);
  text.length = width;
  return text;
}

ShortString PadRight(ShortString text, std::uint8_t width) {
  return PadRightWith(text, ' ', width);
}

ShortString CentreWith(ShortString text, std::uint8_t fill, std::uint8_t width) {
  if (text.length >= width) return text;
  ShortString result;
  result.length = width;
  std::fill(result.chars.begin(), result.chars.begin() + width, fill);
  const int left = (width - text.length) / 2;
  std::copy_n(text.chars.begin(), text.length, result.chars.begin() + left);
  return result;
}

ShortString CentreText(ShortString text, std::uint8_t width) {
  return CentreWith(text, ' ', width);
}

std::uint8_t WordStart(std::uint8_t n, ShortString text, const DelimiterSet& delimiters) {
  // The position runs to length + 1, which is 256 for a full text: an 8-bit
  // position would wrap to 0 and scan the text again.
  int words = 0;
  int position = 1;
  while (position <= text.length && words != n) {
    while (position <= text.length && delimiters.test(text.At(position))) ++position;
    if (position <= text.length) ++words;
    if (words != n) {
      while (position <= text.length && !delimiters.test(text.At(position))) ++position;
    } else {
      return static_cast<std::uint8_t>(position);
    }
  }
  return 0;
}

ShortString WordAt(std::uint8_t n, ShortString text, const DelimiterSet& delimiters) {
  const int start = WordStart(n, text, delimiters);
  if (start == 0) return ShortString{};
  int end = start;
  while (end <= text.length && !delimiters.test(text.At(end))) ++end;
  return SliceWide(text, start, end - start);
}

std::uint8_t UpperCaseChar(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 32);
  if (c >= 129 && c <= 167) return UpperCaseTable[c - 129];
  return c;
}

ShortString UpperCaseText(ShortString text) {
  for (int i = 0; i < text.length; ++i) text.chars[i] = UpperCaseChar(text.chars[i]);
  return text;
}
