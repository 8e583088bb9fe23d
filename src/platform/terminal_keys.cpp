// Decoding of terminal input into PC keystrokes: UTF-8 (or the bytes of an
// 8-bit locale) to code page 437, the CSI and SS3 sequences of xterm and the
// Linux console to extended keys (character 0 and the PC scan code), a lone
// Esc after a short delay; the terminal's replies (mouse reports, control
// strings) to nothing.
#include "platform/terminal_keys.h"

#include <optional>

#include "platform/cp437.h"
#include "platform/pc_keys.h"
#include "text/control_bytes.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(23);

namespace {

constexpr std::size_t kLongestSequence = 32;

// The numeric forms ESC [ n ~ of xterm, rxvt and the Linux console.
const ExtendedKey* TildeKey(int number) {
  switch (number) {
    case 1: return &kHome;  // Linux console, VT220 Find
    case 2: return &kInsert;
    case 3: return &kDelete;
    case 4: return &kEnd;  // Linux console, VT220 Select
    case 5: return &kPageUp;
    case 6: return &kPageDown;
    case 7: return &kHome;  // rxvt
    case 8: return &kEnd;   // rxvt
    case 11: return &kFunction[0];
    case 12: return &kFunction[1];
    case 13: return &kFunction[2];
    case 14: return &kFunction[3];
    case 15: return &kFunction[4];
    case 17: return &kFunction[5];
    case 18: return &kFunction[6];
    case 19: return &kFunction[7];
    case 20: return &kFunction[8];
    case 21: return &kFunction[9];
    case 23: return &kFunction[10];
    case 24: return &kFunction[11];
    default: return nullptr;
  }
}

// The letter forms ESC [ x and ESC O x.
const ExtendedKey* LetterKey(char final_byte) {
  switch (final_byte) {
    case 'A': return &kUp;
    case 'B': return &kDown;
    case 'C': return &kRight;
    case 'D': return &kLeft;
    case 'H': return &kHome;
    case 'F': return &kEnd;
    case 'P': return &kFunction[0];
    case 'Q': return &kFunction[1];
    case 'R': return &kFunction[2];
    case 'S': return &kFunction[3];
    case 'Z': return &kBackTab;
    default: return nullptr;
  }
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4).
std::uint8_t ScanWithModifiers(const ExtendedKey& key, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  return ExtendedScan(key, (bits & 1) != 0, (bits & 4) != 0, (bits & 2) != 0);
}

void AddExtended(std::vector<Keystroke>& keys, const ExtendedKey* key, int modifier) {
  if (key != nullptr) keys.push_back({0, ScanWithModifiers(*key, modifier)});
}

// Done: a sequence of length bytes; ControlString: the length bytes that
// open a control string, whose body is dropped up to its end.
enum class Parse { Incomplete, Done, ControlString };

// Linux console F1-F5: ESC [ [ A .. E (text holds the three bytes that
// open it).
Parse ParseLinuxFunctionKey(std::string_view text, std::vector<Keystroke>& keys,
                            std::size_t& length) {
  if (text.size() < 4) return Parse::Incomplete;
  const auto final_byte = static_cast<std::uint8_t>(text[3]);
  if (final_byte < 0x40 || final_byte > 0x7E) {
    length = 3;  // not a sequence after all: the odd byte starts the next key
    return Parse::Done;
  }
  if (final_byte >= 'A' && final_byte <= 'E') AddExtended(keys, &kFunction[final_byte - 'A'], 1);
  length = 4;
  return Parse::Done;
}

// An X10 mouse report: ESC [ M, then the button, column and row, each one
// byte of 32 and up. No key: dropped whole. A byte below 32 among the three
// shows it was not one after all, and starts the next key.
Parse ParseMouseReport(std::string_view text, std::size_t& length) {
  for (length = 3; length < 6; ++length) {
    if (length == text.size()) return Parse::Incomplete;
    if (static_cast<std::uint8_t>(text[length]) < 0x20) return Parse::Done;
  }
  return Parse::Done;
}

// The parameter and intermediate bytes of a CSI sequence, from text[2] on.
struct CsiParameters {
  int params[2] = {0, 0};  // the first two numbers, each at most 9999
  bool private_sequence = false;
  std::size_t end = 2;  // where the bytes that are neither start
};

CsiParameters ReadCsiParameters(std::string_view text) {
  CsiParameters read;
  int* params = read.params;
  int count = 0;
  for (; read.end < text.size(); ++read.end) {
    const auto byte = static_cast<std::uint8_t>(text[read.end]);
    if (byte >= '0' && byte <= '9') {
      if (count < 2) params[count] = params[count] * 10 + (byte - '0');
      if (params[0] > 9999) params[0] = 9999;
      if (count < 2 && params[count] > 9999) params[count] = 9999;
    } else if (byte == ';') {
      ++count;
    } else if (byte >= 0x20 && byte <= 0x3F) {
      // Private markers and intermediates: such a sequence is no key here.
      read.private_sequence = true;
    } else {
      break;
    }
  }
  return read;
}

// CSI (text starts ESC [): parameter bytes, intermediate bytes, one final
// byte; or one of the two forms above that start as CSI does.
Parse ParseCsi(std::string_view text, std::vector<Keystroke>& keys, std::size_t& length) {
  if (text.size() >= 3 && text[2] == '[') return ParseLinuxFunctionKey(text, keys, length);
  if (text.size() >= 3 && text[2] == 'M') return ParseMouseReport(text, length);
  const CsiParameters read = ReadCsiParameters(text);
  const std::size_t at = read.end;
  if (at >= text.size()) return Parse::Incomplete;
  const auto final_byte = static_cast<std::uint8_t>(text[at]);
  length = at + 1;
  if (final_byte < 0x40 || final_byte > 0x7E) {
    // Not a sequence after all: drop what was read, keep the odd byte.
    length = at;
    return Parse::Done;
  }
  if (read.private_sequence) return Parse::Done;
  if (final_byte == '~') {
    AddExtended(keys, TildeKey(read.params[0]), read.params[1]);
  } else {
    AddExtended(keys, LetterKey(static_cast<char>(final_byte)), read.params[1]);
  }
  return Parse::Done;
}

// SS3 (text starts ESC O): an optional modifier digit, then the final byte.
Parse ParseSs3(std::string_view text, std::vector<Keystroke>& keys, std::size_t& length) {
  std::size_t at = 2;
  int modifier = 1;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    modifier = text[at] - '0';
    ++at;
  }
  if (at >= text.size()) return Parse::Incomplete;
  const char final_byte = text[at];
  length = at + 1;
  if (final_byte < 0x40 || final_byte > 0x7E) {
    // Not a sequence after all (Alt-O, then an Esc or a control key):
    // drop what was read, keep the odd byte.
    length = at;
    return Parse::Done;
  }
  if (final_byte == 'M') {
    keys.push_back({kCarriageReturn, 0x1C});  // keypad Enter
  } else {
    AddExtended(keys, LetterKey(final_byte), modifier);
  }
  return Parse::Done;
}

// Parses the sequence at the start of text (text[0] is Esc); on Done,
// length is the number of bytes it takes.
Parse ParseEscape(std::string_view text, std::vector<Keystroke>& keys, std::size_t& length) {
  if (text.size() < 2) return Parse::Incomplete;
  const auto second = static_cast<std::uint8_t>(text[1]);
  if (second == '[') return ParseCsi(text, keys, length);
  if (second == 'O') return ParseSs3(text, keys, length);
  if (second == kEscape) {
    // Esc Esc: the first one stands alone.
    keys.push_back({kEscape, 0x01});
    length = 1;
    return Parse::Done;
  }
  if (second == ']' || second == 'P' || second == '_' || second == '^' || second == 'X') {
    // OSC, DCS, APC, PM and SOS: the strings a terminal answers queries with
    // (ESC ] 10 ; rgb:ff/ff/ff BEL), of any length.
    length = 2;
    return Parse::ControlString;
  }
  if (second >= 0x20 && second < 0x7F) {
    // Alt with a printable key: no key of this program; swallowed.
    length = 2;
    return Parse::Done;
  }
  keys.push_back({kEscape, 0x01});
  length = 1;
  return Parse::Done;
}

// Bytes in a UTF-8 character from its first byte (0: not a first byte).
std::size_t Utf8Length(std::uint8_t first) {
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

// Parses one UTF-8 character; malformed bytes are dropped one at a time.
Parse ParseUtf8(std::string_view text, std::vector<Keystroke>& keys, std::size_t& length) {
  const auto first = static_cast<std::uint8_t>(text[0]);
  const std::size_t size = Utf8Length(first);
  if (size == 0) {
    length = 1;
    return Parse::Done;
  }
  char32_t code_point = first & (size == 2 ? 0x1F : size == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < size; ++i) {
    if (i >= text.size()) return Parse::Incomplete;
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) {
      length = i;
      return Parse::Done;
    }
    code_point = (code_point << 6) | (next & 0x3F);
  }
  length = size;
  if (const std::optional<std::uint8_t> byte = Cp437FromCodePoint(code_point))
    keys.push_back({*byte, 0});
  return Parse::Done;
}

void AddControl(const KeyDecoder& decoder, std::uint8_t byte, std::vector<Keystroke>& keys) {
  if (byte == decoder.erase_byte || byte == kBackspace) {
    // Ctrl-H is Backspace whatever the terminal's erase character is, as it
    // is on the PC, where both give byte 8.
    keys.push_back({kBackspace, 0x0E});
  } else if (byte == kDel) {
    // DEL where the erase character is ^H: what such terminals send for
    // Ctrl-Backspace.
    keys.push_back({kDel, 0x0E});
  } else if (byte == kCarriageReturn) {
    keys.push_back({kCarriageReturn, 0x1C});  // Enter
  } else if (byte == kLineFeed) {
    // Ctrl-J, as the PC's Ctrl-Enter gives it: the line editor ignores it,
    // so a terminal that sends CR LF for Return answers one question.
    keys.push_back({kLineFeed, 0x1C});
  } else if (byte == kTab) {
    keys.push_back({kTab, 0x0F});
  } else if (byte == 0) {
    // Ctrl-@ as on the PC; a 0000h keystroke would be the break.
    keys.push_back({0, 0x03});
  } else {
    keys.push_back({byte, 0});
  }
}

// Drops the body of a control string from text[at] on, and returns where
// decoding goes on. The string ends at BEL, or at ST (ESC \), which is
// dropped with it; an Esc with anything else after it ends the string too
// and starts the next key. A last byte Esc waits in pending for the next.
std::size_t SkipControlString(KeyDecoder& decoder, std::string_view text, std::size_t at) {
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte == kBell) {
      decoder.in_control_string = false;
      return at + 1;
    }
    if (byte != kEscape) continue;
    if (at + 1 == text.size()) return at;
    decoder.in_control_string = false;
    return text[at + 1] == '\\' ? at + 2 : at;
  }
  return at;
}

// Decodes as much of decoder.pending as is complete.
void DecodePending(KeyDecoder& decoder, std::vector<Keystroke>& keys) {
  std::size_t at = 0;
  const std::string_view text = decoder.pending;
  while (at < text.size()) {
    if (decoder.in_control_string) {
      at = SkipControlString(decoder, text, at);
      if (decoder.in_control_string) break;
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 1;
    if (byte == kEscape) {
      // A sequence is judged on its first bytes only, so that it decodes the
      // same whether it came in one read or in many: one that has not ended
      // within them is noise, as it is when it waits in pending (below).
      const std::string_view window = text.substr(at, kLongestSequence + 1);
      const Parse parse = ParseEscape(window, keys, length);
      if (parse == Parse::ControlString) decoder.in_control_string = true;
      if (parse == Parse::Incomplete) {
        if (window.size() <= kLongestSequence) break;
        length = window.size();
      }
    } else if (byte >= 0x80 && !decoder.utf8) {
      if (decoder.eight_bit[byte] != 0) keys.push_back({decoder.eight_bit[byte], 0});
    } else if (byte >= 0x80) {
      if (ParseUtf8(text.substr(at), keys, length) == Parse::Incomplete) break;
    } else if (byte < 0x20 || byte == kDel || byte == decoder.erase_byte) {
      // The erase character may be a printable one (stty erase '#').
      AddControl(decoder, byte, keys);
    } else {
      keys.push_back({byte, 0});
    }
    at += length;
  }
  decoder.pending.erase(0, at);
  // No key sequence is this long: what is left is noise.
  if (decoder.pending.size() > kLongestSequence) decoder.pending.clear();
}

// The delay ran out: a lone Esc is the Esc key; the start of a longer
// sequence or character that never finished is dropped, and a control
// string that never ended is over (its Esc, if one waits, is the key).
void Settle(KeyDecoder& decoder, std::vector<Keystroke>& keys) {
  decoder.in_control_string = false;
  if (decoder.pending.empty()) return;
  if (decoder.pending.size() == 1 && static_cast<std::uint8_t>(decoder.pending[0]) == kEscape) {
    keys.push_back({kEscape, 0x01});
  }
  decoder.pending.clear();
}

}  // namespace

bool ErasesAsBackspace(std::uint8_t erase_character) {
  return erase_character != 0 && erase_character != kCarriageReturn && erase_character != kEscape &&
         erase_character < 0x80;
}

void DecodeKeys(KeyDecoder& decoder, std::string_view bytes, std::uint32_t elapsed_ms,
                std::vector<Keystroke>& keys) {
  if (elapsed_ms >= kEscapeDelayMs) Settle(decoder, keys);
  decoder.pending.append(bytes.data(), bytes.size());
  DecodePending(decoder, keys);
}

bool DecoderWaiting(const KeyDecoder& decoder) {
  return !decoder.pending.empty() || decoder.in_control_string;
}
