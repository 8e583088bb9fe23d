// Cursor moves, chosen by their length before any of them is written. Each
// kind of move is worked out twice over, by one template: as a CursorMove
// that carries its pieces to be sent, and as a MoveLength for moves that
// are only weighed.
#include "platform/render_moves.h"

#include <array>
#include <optional>
#include <type_traits>

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(75);

namespace {

// Moves of more single steps than this are left to the parameterised forms.
constexpr int kMostSingleSteps = 4;
// Unchanged cells rewritten to move the cursor right over them.
constexpr int kMostRewrittenCells = 8;

// A cursor move: up to four pieces, each a string (a capability as caps
// expands it, kept there) sent some times over, or the unchanged cells
// from..to of a row written again with the pen in use.
struct CursorMove {
  // Small, as moves are copied about while they are weighed.
  struct Piece {
    const std::string* text = nullptr;  // null: the rewritten cells
    std::uint8_t times = 1;
    std::uint8_t row = 0, from = 0, to = 0;
  };
  std::array<Piece, 4> pieces;
  int count = 0;
  std::size_t size = 0;

  static CursorMove Of(const std::string& text, int times = 1) {
    CursorMove move;
    move.pieces[0] = {&text, static_cast<std::uint8_t>(times)};
    move.count = 1;
    move.size = text.size() * static_cast<std::size_t>(times);
    return move;
  }
  CursorMove Then(const CursorMove& after) const {
    CursorMove move = *this;
    for (int i = 0; i < after.count; ++i) move.pieces[move.count++] = after.pieces[i];
    move.size += after.size;
    return move;
  }
};

// A move's length alone: worked out the same way as a CursorMove, without
// carrying its pieces along.
struct MoveLength {
  std::size_t size = 0;

  static MoveLength Of(const std::string& text, int times = 1) {
    return {text.size() * static_cast<std::size_t>(times)};
  }
  MoveLength Then(const MoveLength& after) const { return {size + after.size}; }
};

// The shortest of the moves considered; the first of equal ones.
template <typename M>
struct Candidate {
  std::optional<M> best;
  bool Beats(std::size_t size) const { return !best || size < best->size; }
  void Consider(const M& move) {
    if (Beats(move.size)) best = move;
  }
};

// Rewrites the unchanged cells between from and to on row with the
// current pen: for short hops the cheapest move of all.
template <typename M>
inline std::optional<M> Rewrite(const RenderState& state, int row, int from, int to) {
  if (!state.shown.pen_known || to - from > kMostRewrittenCells) return std::nullopt;
  M move;
  for (int column = from; column < to; ++column) {
    const int index = state.Index(row, column);
    if (state.Differs(index) || !state.PenShows(state.shown.pen, state.wanted.cells[index])) {
      return std::nullopt;
    }
    const TerminalGlyph& glyph = state.GlyphOf(state.wanted.cells[index]);
    // Rewritten glyphs are sent in the set the terminal is in.
    if (!state.InSetOf(glyph)) return std::nullopt;
    move.size += glyph.bytes.size();
  }
  if constexpr (std::is_same_v<M, CursorMove>) {
    move.pieces[0] = {nullptr, 1, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(from),
                      static_cast<std::uint8_t>(to)};
    move.count = 1;
  }
  return move;
}

// True where a move across from column from to column to may rewrite cells
// on the way (directly, or after a carriage return).
inline bool MayRewrite(const RenderState& state, int from, int to) {
  if (!state.shown.pen_known) return false;
  const bool directly = to > from && to - from <= kMostRewrittenCells;
  const bool after_return = to > 0 && to <= kMostRewrittenCells;
  return directly || after_return;
}

// The shorter of others and cap's expansion (for p1 and p2), which wins a
// tie, as it comes before them: the others are worked out first, so that
// cap is not expanded where it cannot be the shorter.
template <typename M>
inline std::optional<M> OrExpansion(const RenderState& state, const std::optional<M>& others,
                                    TerminalCapability cap, int p1, int p2 = 0) {
  if (others && others->size < state.caps.FewestBytes(cap)) return others;
  const M expansion = M::Of(state.Expand(cap, p1, p2));
  if (others && others->size < expansion.size) return others;
  return expansion;
}

template <typename M>
inline std::optional<M> Forward(const RenderState& state, int row, int from, int to) {
  const TerminalCaps& caps = state.caps;
  const int steps = to - from;
  if (steps == 0) return M{};
  Candidate<M> others;
  if (caps.Has(CapCursorRight) && steps <= kMostSingleSteps) {
    others.Consider(M::Of(caps[CapCursorRight], steps));
  }
  if (auto rewrite = Rewrite<M>(state, row, from, to)) others.Consider(*rewrite);
  if (!caps.Has(CapParmRight)) return others.best;
  return OrExpansion(state, others.best, CapParmRight, steps);
}

template <typename M>
inline std::optional<M> Horizontal(const RenderState& state, int row, int from, int to) {
  const TerminalCaps& caps = state.caps;
  if (from == to) return M{};
  Candidate<M> others;
  if (to > from) {
    if (auto forward = Forward<M>(state, row, from, to)) others.Consider(*forward);
  } else if (caps.Has(CapCursorLeft) && from - to <= kMostSingleSteps) {
    others.Consider(M::Of(caps[CapCursorLeft], from - to));
  }
  if (caps.Has(CapCarriageReturn)) {
    const M carriage_return = M::Of(caps[CapCarriageReturn]);
    if (others.Beats(carriage_return.size)) {
      if (auto forward = Forward<M>(state, row, 0, to)) {
        others.Consider(carriage_return.Then(*forward));
      }
    }
  }
  // cub comes before those, and hpa before all.
  std::optional<M> best = others.best;
  if (to < from && caps.Has(CapParmLeft)) best = OrExpansion(state, best, CapParmLeft, from - to);
  if (caps.Has(CapColumnAddress)) best = OrExpansion(state, best, CapColumnAddress, to);
  return best;
}

template <typename M>
inline std::optional<M> Vertical(const RenderState& state, int from, int to) {
  const TerminalCaps& caps = state.caps;
  if (from == to) return M{};
  const bool up = to < from;
  const int steps = up ? from - to : to - from;
  const TerminalCapability parm = up ? CapParmUp : CapParmDown;
  const TerminalCapability single = up ? CapCursorUp : CapCursorDown;
  // cud1 is often a bare line feed: it moves down only because output
  // post-processing is off, and it is never used on the bottom row.
  std::optional<M> best;
  if (caps.Has(single) && steps <= kMostSingleSteps) best = M::Of(caps[single], steps);
  // The parameterised move comes before it, and vpa before both.
  if (caps.Has(parm)) best = OrExpansion(state, best, parm, steps);
  if (caps.Has(CapRowAddress)) best = OrExpansion(state, best, CapRowAddress, to);
  return best;
}

template <typename M>
inline M Move(const RenderState& state, bool from_known, CellPosition from, int row, int column) {
  const TerminalCaps& caps = state.caps;
  if (from_known && from.row == row && from.column == column) return M{};
  Candidate<M> others;
  if (row == 0 && column == 0 && caps.Has(CapCursorHome)) {
    others.Consider(M::Of(caps[CapCursorHome]));
  }
  if (from_known) {
    const auto down_first = Vertical<M>(state, from.row, row);
    const auto across_after = Horizontal<M>(state, row, from.column, column);
    if (down_first && across_after) others.Consider(down_first->Then(*across_after));
    // On the same row the two orders are one move; on another, the move
    // across is the same length on either row unless it may rewrite cells
    // (which it does only on its own row), and ties go to the first order.
    if (from.row != row && MayRewrite(state, from.column, column)) {
      const auto across_first = Horizontal<M>(state, from.row, from.column, column);
      if (across_first && down_first) others.Consider(across_first->Then(*down_first));
    }
  }
  // cup comes before all the others.
  return *OrExpansion(state, others.best, CapCursorAddress, row, column);
}

// The move from where the cursor stands. In a pending wrap its column is
// unsure, but a carriage return takes a terminal that waits to wrap (the
// kind whose bottom-right cell may be written) back to the row's start.
template <typename M>
inline M MoveFromCursor(const RenderState& state, int row, int column) {
  const ShownScreen& shown = state.shown;
  M best = Move<M>(state, shown.cursor_known, shown.cursor, row, column);
  if (!shown.cursor_known && state.wrap_row >= 0 && state.caps.Has(CapCarriageReturn)) {
    const CellPosition start{0, static_cast<std::uint8_t>(state.wrap_row)};
    const M via_return =
        M::Of(state.caps[CapCarriageReturn]).Then(Move<M>(state, true, start, row, column));
    if (via_return.size < best.size) best = via_return;
  }
  return best;
}

}  // namespace

void AppendMoveTo(const RenderState& state, int row, int column, std::string& out) {
  const CursorMove move = MoveFromCursor<CursorMove>(state, row, column);
  for (int i = 0; i < move.count; ++i) {
    const CursorMove::Piece& piece = move.pieces[i];
    if (piece.text == nullptr) {
      for (int at = piece.from; at < piece.to; ++at) {
        out += state.GlyphOf(state.wanted.cells[state.Index(piece.row, at)]).bytes;
      }
      continue;
    }
    for (int time = 0; time < piece.times; ++time) out += *piece.text;
  }
}

std::size_t MoveToLength(const RenderState& state, int row, int column) {
  return MoveFromCursor<MoveLength>(state, row, column).size;
}

std::size_t MoveLengthFrom(const RenderState& state, CellPosition from, int to_index) {
  if (to_index < 0) return 0;
  return Move<MoveLength>(state, true, from, to_index / state.columns, to_index % state.columns)
      .size;
}
