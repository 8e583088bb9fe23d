// The key decoder over arbitrary bytes with arbitrary delays. The input is
// one byte for the terminal's erase character, then reads: a delay in
// milliseconds, a length and that many bytes. Every keystroke must be one a
// PC keyboard gives, reads split byte by byte at the same times must decode
// alike, and after any bytes a complete arrow-key sequence is that key and
// no text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/terminal_keys.h"

namespace {

struct Read {
  std::uint32_t elapsed_ms = 0;
  std::string bytes;
};

const std::string kUpArrow = "\x1b[A";
constexpr Keystroke kUpKey{0, 0x48};
// Long enough for anything waiting to be settled.
constexpr std::uint32_t kQuiet = 1000;

// The extended keys of the PC keyboard (character 0): Ctrl-@, Shift-Tab,
// the Alt letters, F1 to F10, the cursor block, the Shift, Ctrl and Alt
// function keys, Alt digits, F11 and F12 and the Ctrl and Alt cursor keys.
bool IsPcExtendedScan(std::uint8_t scan) {
  if (scan == 0x03 || scan == 0x0F) return true;
  if ((scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
      (scan >= 0x2C && scan <= 0x32)) {
    return true;  // Alt letters
  }
  if (scan >= 0x3B && scan <= 0x44) return true;  // F1-F10
  if (scan >= 0x47 && scan <= 0x53) return scan != 0x4A && scan != 0x4C && scan != 0x4E;
  if (scan >= 0x54 && scan <= 0x71) return true;  // Shift, Ctrl, Alt F1-F10
  if (scan >= 0x73 && scan <= 0x8C) return true;  // Ctrl cursor keys, Alt digits, F11, F12
  if (scan >= 0x8D && scan <= 0xA5) return true;  // Ctrl and Alt cursor keys
  return false;
}

// The keys with a character whose scan code the PC fixes; any other
// character comes with scan code 0, as Alt and the keypad give it.
bool IsPcKeystroke(Keystroke key) {
  if (key.character == 0) return IsPcExtendedScan(key.scan);
  switch (key.scan) {
    case 0: return true;
    case 0x01: return key.character == 27;                         // Esc
    case 0x0E: return key.character == 8 || key.character == 127;  // Backspace, Ctrl-Backspace
    case 0x0F: return key.character == 9;                          // Tab
    case 0x1C: return key.character == 13 || key.character == 10;  // Enter, Ctrl-Enter
    default: return false;
  }
}

std::string Show(const std::vector<Keystroke>& keys) {
  std::string text;
  char item[16];
  for (const Keystroke& key : keys) {
    std::snprintf(item, sizeof item, "[%02x,%02x]", key.character, key.scan);
    text += item;
  }
  return text;
}

// The keys of reads as they came, then of a quiet moment.
std::vector<Keystroke> DecodeReads(std::uint8_t erase_byte, const std::vector<Read>& reads) {
  KeyDecoder decoder;
  decoder.erase_byte = erase_byte;
  std::vector<Keystroke> keys;
  for (const Read& read : reads) DecodeKeys(decoder, read.bytes, read.elapsed_ms, keys);
  DecodeKeys(decoder, "", kQuiet, keys);
  FUZZ_REQUIRE(!DecoderWaiting(decoder), "the decoder still waits after a quiet moment");
  return keys;
}

// What follows from decoder's state: the keys a quiet moment gives, and the
// keys an arrow-key sequence typed at once gives.
void RequireArrowAfter(const KeyDecoder& decoder, std::size_t read_index) {
  KeyDecoder settled = decoder;
  std::vector<Keystroke> quiet_keys;
  DecodeKeys(settled, "", kQuiet, quiet_keys);

  KeyDecoder arrow = decoder;
  std::vector<Keystroke> arrow_keys;
  DecodeKeys(arrow, kUpArrow, 0, arrow_keys);
  DecodeKeys(arrow, "", kQuiet, arrow_keys);

  std::vector<Keystroke> expected = quiet_keys;
  expected.push_back(kUpKey);
  FUZZ_REQUIRE(arrow_keys == expected,
               "after read %zu (waiting on %zu bytes) the Up arrow gave %s, "
               "should give %s",
               read_index, decoder.pending.size(), Show(arrow_keys).c_str(),
               Show(expected).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // VERASE is DEL or BS on nearly every terminal; any other byte the
  // platform would take is tried too.
  std::uint8_t erase_byte = data[0] % 4 == 0 ? 127 : data[0] % 4 == 1 ? 8 : data[0];
  if (!ErasesAsBackspace(erase_byte)) erase_byte = 127;
  std::vector<Read> reads;
  for (std::size_t at = 1; at + 2 <= size;) {
    Read read;
    read.elapsed_ms = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    read.bytes.assign(reinterpret_cast<const char*>(data + at + 2), length);
    reads.push_back(read);
    at += 2 + length;
  }

  // As read, checking every state between reads on the way.
  KeyDecoder decoder;
  decoder.erase_byte = erase_byte;
  std::vector<Keystroke> keys;
  for (std::size_t index = 0; index < reads.size(); ++index) {
    DecodeKeys(decoder, reads[index].bytes, reads[index].elapsed_ms, keys);
    RequireArrowAfter(decoder, index);
  }
  DecodeKeys(decoder, "", kQuiet, keys);
  for (const Keystroke& key : keys) {
    FUZZ_REQUIRE(IsPcKeystroke(key), "the keystroke [%02x,%02x] is none a PC keyboard gives",
                 key.character, key.scan);
  }

  // The same bytes one at a time, each read but the first of a group right
  // after the one before.
  std::vector<Read> single_bytes;
  for (const Read& read : reads) {
    for (std::size_t i = 0; i < read.bytes.size(); ++i) {
      single_bytes.push_back(Read{i == 0 ? read.elapsed_ms : 0, read.bytes.substr(i, 1)});
    }
    if (read.bytes.empty()) single_bytes.push_back(read);
  }
  const std::vector<Keystroke> split_keys = DecodeReads(erase_byte, single_bytes);
  FUZZ_REQUIRE(split_keys == keys, "byte by byte gave %s, as read %s", Show(split_keys).c_str(),
               Show(keys).c_str());
  return 0;
}
