// Code page 437: the glyph of every byte as Unicode, and the way back for
// typed characters. Owns no state beyond two constant tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The Unicode code point shown for byte (0 shows as a blank).
char32_t Cp437CodePoint(std::uint8_t byte);

// The UTF-8 bytes of that glyph.
std::string Cp437Utf8(std::uint8_t byte);

// The same bytes put into out (a glyph is at most three); returns how many.
std::size_t Cp437Utf8Into(std::uint8_t byte, char (&out)[3]);

// The byte whose glyph is code_point, for typed input; none when the code
// page has no such character. Printable ASCII maps to itself; glyphs of the
// control bytes and 127 give none, so typing one never acts as a control key.
std::optional<std::uint8_t> Cp437FromCodePoint(char32_t code_point);
