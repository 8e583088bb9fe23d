// What one render pass knows while it runs, shared by the pieces that make
// its choices (moves, pens, erases): the two pictures, the terminal's
// tables, and which cells are not known yet. The looks of cells are judged
// here, inline, as the pass asks about every cell. Positions are 0-based.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/render_screens.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_charset.h"

// Sets count cells to value: the first by hand, then the filled part copied
// onto the rest, doubling, as a screen of cells takes a dozen copies this
// way and one store a cell otherwise.
inline void FillCells(Cell* cells, std::size_t count, Cell value) {
  static_assert(std::is_trivially_copyable_v<Cell>);
  if (count == 0) return;
  cells[0] = value;
  for (std::size_t filled = 1; filled < count; filled *= 2) {
    std::memcpy(cells + filled, cells, std::min(filled, count - filled) * sizeof(Cell));
  }
}

// One past the last of the cells from begin to end that equal the one at
// begin, compared four at a time (cells have no padding, so they compare
// as bytes): a picture is mostly long runs of one cell.
inline int RunEnd(const Cell* cells, int begin, int end) {
  static_assert(std::has_unique_object_representations_v<Cell> && sizeof(Cell) == 2);
  std::uint16_t one;
  std::memcpy(&one, &cells[begin], sizeof one);
  const std::uint64_t four = 0x0001000100010001ULL * one;
  int at = begin + 1;
  for (; at + 4 <= end; at += 4) {
    std::uint64_t next;
    std::memcpy(&next, &cells[at], sizeof next);
    if (next != four) break;
  }
  while (at < end && cells[at] == cells[begin]) ++at;
  return at;
}

// The first of the cells before end, back to begin, that equal the one
// before end, compared four at a time as RunEnd does.
inline int RunStart(const Cell* cells, int begin, int end) {
  std::uint16_t one;
  std::memcpy(&one, &cells[end - 1], sizeof one);
  const std::uint64_t four = 0x0001000100010001ULL * one;
  int at = end - 1;
  for (; at - 4 >= begin; at -= 4) {
    std::uint64_t before;
    std::memcpy(&before, &cells[at - 4], sizeof before);
    if (before != four) break;
  }
  while (at > begin && cells[at - 1] == cells[end - 1]) --at;
  return at;
}

// No update is given up for its length.
inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

inline bool IsBlank(std::uint8_t character) { return character == 0 || character == ' '; }

// Where the run of blanks of one look that ends the total cells starts
// (total where the last is no blank): the cells equal to the last go first,
// four at a time, then those that only look like it.
inline int BlankSuffixStart(const Cell* cells, int total,
                            const std::array<BlankLook, 256>& blank_looks) {
  if (total == 0 || !IsBlank(cells[total - 1].character)) return total;
  const BlankLook& last = blank_looks[cells[total - 1].attribute];
  int start = RunStart(cells, 0, total);
  while (start > 0 && IsBlank(cells[start - 1].character) &&
         blank_looks[cells[start - 1].attribute] == last) {
    --start;
  }
  return start;
}

// True when rep may repeat the glyph sent as bytes: the entry has rep and
// the glyph goes out as one printable ASCII byte (in either set). A
// terminal may repeat nothing else (tmux repeats only ASCII, whatever TERM
// names inside it, and leaves the rest of the run out), so every other
// glyph is written each time, a byte above 7Fh of an 8-bit set included.
inline bool RepMayRepeat(const TerminalCaps& caps, const std::string& bytes) {
  if (!caps.Has(CapRepeatChar) || bytes.size() != 1) return false;
  const auto byte = static_cast<unsigned char>(bytes[0]);
  return byte >= 0x20 && byte <= 0x7E;
}

// Erasing fills with the background only where the entry has bce, or where
// the pen's background is the terminal's own (no colours in use); reverse
// video is never erased to.
inline bool ErasesTo(const TerminalPen& pen, const TerminalCaps& caps) {
  return !pen.reverse && (caps.erase_fills_background || pen.background < 0);
}

// rep for count copies of glyph, where it may repeat the glyph and is
// shorter than the copies: the bytes that follow the glyph (held by caps).
// rep prints its character and then asks the terminal to repeat the last
// graphic character, so the glyph takes the place of the character byte.
inline std::optional<std::string_view> RepeatAfter(const TerminalCaps& caps,
                                                   const std::string& glyph, int count) {
  if (count < 2 || !RepMayRepeat(caps, glyph)) return std::nullopt;
  const std::string& probe = caps.Expand(CapRepeatChar, 'A', count);
  if (probe.empty() || probe[0] != 'A' || probe.find('A', 1) != std::string::npos) {
    return std::nullopt;
  }
  const std::size_t repeat = glyph.size() + probe.size() - 1;
  if (repeat == 0 || repeat >= glyph.size() * static_cast<std::size_t>(count)) {
    return std::nullopt;
  }
  return std::string_view(probe).substr(1);
}

// Bytes for count equal glyphs in a row: rep where that is shorter.
inline std::size_t RunCost(const TerminalCaps& caps, const std::string& glyph, int count) {
  if (const auto after = RepeatAfter(caps, glyph, count)) return glyph.size() + after->size();
  return glyph.size() * static_cast<std::size_t>(count);
}

// The set the terminal draws in; only followed where some glyph is drawn in
// the line-drawing set.
enum class GlyphSet : std::uint8_t { Normal, Alternate, Unknown };

// The state of one pass over the picture. The pass changes shown and the
// fields below the tables as it sends; the choosing pieces only read them.
struct RenderState {
  // Starts a pass: a shown screen whose cells are not known is taken as
  // holding anything, its cursor, pen and visibility too.
  RenderState(ShownScreen& shown_screen, const WantedScreen& wanted_screen,
              const TerminalCaps& terminal);

  ShownScreen& shown;
  const WantedScreen& wanted;
  const TerminalCaps& caps;
  const int columns;
  const int rows;
  const std::array<TerminalPen, 256>& pens;
  const std::array<BlankLook, 256>& blank_looks;  // of a blank in each attribute
  const TerminalCharset& charset;

  GlyphSet set = GlyphSet::Normal;
  std::vector<std::uint8_t> unknown;  // bytes, not bits: read in the inner loop
  int suffix_start = 0;               // where the run of equal blanks that ends the picture starts
  int clear_at = -1;                  // where the clear of an unknown screen is still to go, or -1
  Cell clear_blank;
  int wrap_row = -1;  // the row of a pending wrap, or -1

 private:
  struct KnownExpansion {
    std::uint32_t key = 0;  // 0: none; else 1 + the capability and parameters, a byte each
    const std::string* text = nullptr;
  };
  static constexpr int kExpansionBits = 6;
  mutable std::array<KnownExpansion, 1 << kExpansionBits> expansions_{};

 public:
  // caps.Expand, remembered for the pass (the strings stay where caps keeps
  // them): the moves and erases ask for the same few expansions again and
  // again, and a look here costs less than caps's own tables.
  const std::string& Expand(TerminalCapability cap, int p1, int p2 = 0) const {
    if (p1 < 0 || p1 > 255 || p2 < 0 || p2 > 255) return caps.Expand(cap, p1, p2);
    const std::uint32_t key =
        (static_cast<std::uint32_t>(cap) << 16 | static_cast<std::uint32_t>(p1) << 8 |
         static_cast<std::uint32_t>(p2)) +
        1;
    KnownExpansion& known = expansions_[(key * 2654435761u) >> (32 - kExpansionBits)];
    if (known.key != key) known = {key, &caps.Expand(cap, p1, p2)};
    return *known.text;
  }

  int Total() const { return columns * rows; }
  int Index(int row, int column) const { return row * columns + column; }

  const TerminalPen& PenOf(Cell cell) const { return pens[cell.attribute]; }

  // True where a cell drawn in pen looks as cell wants: a blank shows only
  // its background (and reverse video).
  bool PenShows(const TerminalPen& pen, Cell cell) const {
    if (IsBlank(cell.character)) {
      // BlankLookOf(pen) compared with the blank's, background first.
      const BlankLook& look = blank_looks[cell.attribute];
      return pen.background == look.background && pen.reverse == look.reverse &&
             (pen.reverse && pen.bold) == look.bold && (pen.reverse && pen.blink) == look.blink;
    }
    return pen == PenOf(cell);
  }

  // True where a and b are blanks that look alike: those of one attribute
  // always do.
  bool SameBlank(Cell a, Cell b) const {
    if (!IsBlank(a.character) || !IsBlank(b.character)) return false;
    if (a.attribute == b.attribute) return true;
    // Field by field, background first, as for PenShows.
    const BlankLook& x = blank_looks[a.attribute];
    const BlankLook& y = blank_looks[b.attribute];
    return x.background == y.background && x.reverse == y.reverse && x.bold == y.bold &&
           x.blink == y.blink;
  }

  bool SameLook(Cell a, Cell b) const {
    if (a == b) return true;
    if (IsBlank(a.character) != IsBlank(b.character)) return false;
    if (!IsBlank(a.character)) return a.character == b.character && PenOf(a) == PenOf(b);
    return SameBlank(a, b);
  }

  bool Differs(int index) const {
    return unknown[index] || !SameLook(shown.cells[index], wanted.cells[index]);
  }

  bool MarginsOff() const { return !caps.wraps_at_margin || caps.Has(CapMarginsOff); }

  // Writing the bottom-right cell scrolls a terminal that wraps at once.
  bool BottomRightScrolls() const { return !MarginsOff() && !caps.wrap_waits; }

  bool CanErase(Cell cell) const { return IsBlank(cell.character) && ErasesTo(PenOf(cell), caps); }

  // ed from any cell of the blank suffix leaves every cell from there on as
  // wanted.
  bool InBlankSuffix(int index) const { return index >= suffix_start; }

  const TerminalGlyph& GlyphOf(Cell cell) const { return charset.glyphs[cell.character]; }

  // True when glyph can be sent without switching sets first.
  bool InSetOf(const TerminalGlyph& glyph) const {
    if (!charset.uses_alternate) return true;
    return set == (glyph.alternate ? GlyphSet::Alternate : GlyphSet::Normal);
  }

  // True where the row starting at index is known and holds the very cells
  // wanted (cells have no padding, so rows compare as bytes).
  bool RowAsWanted(int index) const {
    static_assert(std::has_unique_object_representations_v<Cell>);
    const std::size_t cells = static_cast<std::size_t>(columns);
    return std::memcmp(&shown.cells[index], &wanted.cells[index], cells * sizeof(Cell)) == 0 &&
           std::memchr(&unknown[index], 1, cells) == nullptr;
  }

  // The first differing cell after the one at after (-1: from the start);
  // -1 where there is none.
  int NextDiffering(int after) const {
    const int total = Total();
    const Cell* shown_cells = shown.cells.data();
    const Cell* wanted_cells = wanted.cells;
    const std::uint8_t* unknown_cells = unknown.data();
    int index = after + 1;
    int column = index % columns;  // kept along, not divided out at every cell
    while (index < total) {
      // Most rows, and most cells, are passed over: known, and the very
      // cells wanted.
      if (column == 0 && RowAsWanted(index)) {
        index += columns;
        continue;
      }
      if ((unknown_cells[index] || !(shown_cells[index] == wanted_cells[index])) &&
          Differs(index)) {
        return index;
      }
      ++index;
      if (++column == columns) column = 0;
    }
    return -1;
  }
};
