// The lower bound of one update's bytes, computed from the terminfo entry
// alone: it shares no code with the renderer, so a fault there cannot hide
// in the bound. Erasing, repeating and rewriting unchanged cells to move are
// left out, so a renderer that uses them may come in under it.
#include "lower_bound.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

bool IsBlank(std::uint8_t character) { return character == 0 || character == ' '; }

std::size_t CapCost(const TerminalCaps& caps, TerminalCapability cap, int p1 = 0, int p2 = 0) {
  if (!caps.Has(cap)) return kNone;
  return caps.Expand(cap, p1, p2).size();
}

// n single steps of cap, or none.
std::size_t Singles(const TerminalCaps& caps, TerminalCapability cap, int steps) {
  if (!caps.Has(cap)) return kNone;
  return caps[cap].size() * static_cast<std::size_t>(steps);
}

std::size_t Sum(std::size_t a, std::size_t b) { return a == kNone || b == kNone ? kNone : a + b; }

std::size_t Horizontal(int from, int to, const TerminalCaps& caps) {
  if (from == to) return 0;
  std::size_t best = CapCost(caps, CapColumnAddress, to);
  if (to > from) {
    best = std::min(best, CapCost(caps, CapParmRight, to - from));
    best = std::min(best, Singles(caps, CapCursorRight, to - from));
  } else {
    best = std::min(best, CapCost(caps, CapParmLeft, from - to));
    best = std::min(best, Singles(caps, CapCursorLeft, from - to));
  }
  if (caps.Has(CapCarriageReturn)) {
    std::size_t forward =
        to == 0 ? 0 : std::min(CapCost(caps, CapParmRight, to), Singles(caps, CapCursorRight, to));
    if (to != 0) forward = std::min(forward, CapCost(caps, CapColumnAddress, to));
    best = std::min(best, Sum(caps[CapCarriageReturn].size(), forward));
  }
  return best;
}

std::size_t Vertical(int from, int to, const TerminalCaps& caps) {
  if (from == to) return 0;
  std::size_t best = CapCost(caps, CapRowAddress, to);
  if (to > from) {
    best = std::min(best, CapCost(caps, CapParmDown, to - from));
    best = std::min(best, Singles(caps, CapCursorDown, to - from));
  } else {
    best = std::min(best, CapCost(caps, CapParmUp, from - to));
    best = std::min(best, Singles(caps, CapCursorUp, from - to));
  }
  return best;
}

struct BlankLook {
  int background;
  bool reverse;
  bool bold;
  bool blink;
  bool operator==(const BlankLook&) const = default;
};

BlankLook LookOfBlank(const TerminalPen& pen) {
  return {pen.background, pen.reverse, pen.reverse && pen.bold, pen.reverse && pen.blink};
}

// A pen the terminal may hold, and the fewest colour bytes that got it there.
struct PenState {
  bool known;
  TerminalPen pen;
  std::size_t cost;
};

// Adds the pens that show a cell drawn in target, each with the SGR bytes
// that reach it from state: the target itself, and for a blank (of which
// only the background shows) also the pen in use with its background
// changed. Bold, blink and reverse are switched off only by sgr0, and the
// default colours are got back only so.
void AddPenChanges(const PenState& state, const TerminalPen& target, bool blank,
                   std::vector<PenState>& out, const TerminalCaps& caps) {
  const TerminalPen& pen = state.pen;
  if (state.known && (blank ? LookOfBlank(pen) == LookOfBlank(target) : pen == target)) {
    out.push_back(state);
    return;
  }
  auto add = [&](TerminalPen from, bool reset, bool keep_unseen) {
    std::size_t cost = reset ? caps[CapExitAttributes].size() : 0;
    if (reset) from = TerminalPen{};
    TerminalPen to = target;
    if (keep_unseen) {
      to.foreground = from.foreground;
      to.bold = from.bold;
      to.blink = from.blink;
    }
    // The terminal's default colours, once left, come back only by sgr0 too.
    if (!reset && ((from.bold && !to.bold) || (from.blink && !to.blink) ||
                   (from.reverse && !to.reverse) || (to.foreground < 0 && from.foreground >= 0) ||
                   (to.background < 0 && from.background >= 0))) {
      return;
    }
    if (to.bold && !from.bold) cost += caps[CapBold].size();
    if (to.blink && !from.blink) cost += caps[CapBlink].size();
    if (to.reverse && !from.reverse) cost += caps[CapReverse].size();
    if (to.foreground >= 0 && to.foreground != from.foreground) {
      cost += caps.Expand(CapForeground, to.foreground).size();
    }
    if (to.background >= 0 && to.background != from.background) {
      cost += caps.Expand(CapBackground, to.background).size();
    }
    out.push_back({true, to, state.cost + cost});
  };
  for (const bool reset : {true, false}) {
    if (!reset && !state.known) continue;
    add(pen, reset, false);
    if (blank && !target.reverse) add(pen, reset, true);
  }
}

// Keeps the cheapest way to each pen.
void KeepCheapest(std::vector<PenState>& states) {
  std::vector<PenState> kept;
  for (const PenState& state : states) {
    bool merged = false;
    for (PenState& other : kept) {
      if (other.known == state.known && other.pen == state.pen) {
        other.cost = std::min(other.cost, state.cost);
        merged = true;
      }
    }
    if (!merged) kept.push_back(state);
  }
  states = std::move(kept);
}

}  // namespace

std::size_t CheapestMove(bool from_known, CellPosition from, CellPosition to,
                         const TerminalCaps& caps) {
  if (from_known && from == to) return 0;
  std::size_t best = CapCost(caps, CapCursorAddress, to.row, to.column);
  if (to.row == 0 && to.column == 0) best = std::min(best, CapCost(caps, CapCursorHome));
  if (from_known) {
    best = std::min(
        best, Sum(Vertical(from.row, to.row, caps), Horizontal(from.column, to.column, caps)));
  }
  return best;
}

UpdateBound LowerBound(const ShownScreen& before, const Cell* wanted, CellPosition cursor,
                       bool cursor_visible, bool place_cursor, const TerminalCaps& caps) {
  UpdateBound bound;
  const int columns = before.columns;
  const int rows = before.rows;
  std::vector<TerminalPen> pens(256);
  for (int attribute = 0; attribute < 256; ++attribute) {
    pens[attribute] = PenForAttribute(static_cast<std::uint8_t>(attribute), caps);
  }
  auto differs = [&](int index) {
    if (!before.cells_known) return true;
    const Cell shown = before.cells[index];
    const Cell want = wanted[index];
    if (shown == want) return false;
    if (IsBlank(shown.character) && IsBlank(want.character)) {
      return !(LookOfBlank(pens[shown.attribute]) == LookOfBlank(pens[want.attribute]));
    }
    return shown.character != want.character || !(pens[shown.attribute] == pens[want.attribute]);
  };

  bool cursor_known = before.cursor_known;
  CellPosition at = before.cursor;
  // The colour bytes are the cheapest over every sequence of pens that shows
  // each changed cell in turn: a greedy choice can cost more later (a blank
  // drawn without sgr0 leaves bold on for the glyph after it).
  std::vector<PenState> pens_held{{before.pen_known, before.pen, 0}};
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int index = row * columns + column;
      if (!differs(index)) continue;
      ++bound.changed_cells;
      const CellPosition here{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
      bound.cursor_bytes += CheapestMove(cursor_known, at, here, caps);
      const Cell cell = wanted[index];
      std::vector<PenState> next;
      for (const PenState& state : pens_held) {
        AddPenChanges(state, pens[cell.attribute], IsBlank(cell.character), next, caps);
      }
      KeepCheapest(next);
      pens_held = std::move(next);
      bound.glyph_bytes += Cp437Utf8(cell.character).size();
      // With auto-margins off the cursor stays in the last column.
      at = {static_cast<std::uint8_t>(column + 1 < columns ? column + 1 : column),
            static_cast<std::uint8_t>(row)};
      cursor_known = true;
    }
  }
  bound.colour_bytes = pens_held.front().cost;
  for (const PenState& state : pens_held) {
    bound.colour_bytes = std::min(bound.colour_bytes, state.cost);
  }
  if (place_cursor) bound.cursor_bytes += CheapestMove(cursor_known, at, cursor, caps);
  if (!before.visibility_known || before.cursor_visible != cursor_visible) {
    bound.cursor_bytes += caps[cursor_visible ? CapCursorNormal : CapCursorInvisible].size();
  }
  return bound;
}
