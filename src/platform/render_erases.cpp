// Erases weighed against writing blanks. The cheap tests come first: most
// runs are a few blanks between glyphs, for which no erase is worked out;
// then each erase is costed from the run's start, from blanks to its left
// that already look right, and (ed) from further back in the blank suffix;
// el also where the row goes on after the run, its rest written again.
#include "platform/render_erases.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/render_moves.h"
#include "platform/render_pens.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(77);

namespace {

// The blanks of one look from a differing cell to the end of their run on
// its row.
struct BlankRun {
  int row = 0;
  int column = 0;          // its first cell
  int end = 0;             // one past its last cell
  int last_differing = 0;  // the column of its last cell that differs

  // The cells writing it sends: the run up to its last differing cell.
  int Count() const { return last_differing - column + 1; }
};

BlankRun RunAt(const RenderState& state, int index) {
  BlankRun run;
  run.row = index / state.columns;
  run.column = index % state.columns;
  const Cell cell = state.wanted.cells[index];
  run.end = run.column;
  run.last_differing = run.column;
  for (; run.end < state.columns &&
         state.SameBlank(state.wanted.cells[state.Index(run.row, run.end)], cell);
       ++run.end) {
    if (state.Differs(state.Index(run.row, run.end))) run.last_differing = run.end;
  }
  return run;
}

// No erase costs less than its shortest string (its pen change and moves
// come on top); kNoLimit where no erase can be had at index.
std::size_t ShortestErase(const RenderState& state, int index) {
  const TerminalCaps& caps = state.caps;
  std::size_t shortest = kNoLimit;
  if (state.InBlankSuffix(index) && caps.Has(CapClearToEos)) {
    shortest = caps[CapClearToEos].size();
  }
  // el clears the rest of the row, whether the run ends it or not (what
  // follows the run is then written again).
  if (caps.Has(CapClearToEol)) shortest = std::min(shortest, caps[CapClearToEol].size());
  if (caps.Has(CapEraseChars)) shortest = std::min(shortest, caps.FewestBytes(CapEraseChars));
  return shortest;
}

// Most runs are a few blanks between glyphs, the cursor at their start with
// a pen that shows them: writing them costs a byte each, and leaves the
// cursor on the next cell to write. Where that costs no more than the
// shortest erase, no erase need be worked out.
bool PlainlyWritten(const RenderState& state, const BlankRun& run, bool pen_shows,
                    std::size_t shortest) {
  const ShownScreen& shown = state.shown;
  return static_cast<std::size_t>(run.Count()) <= shortest && shown.cursor_known &&
         shown.cursor.row == run.row && shown.cursor.column == run.column && pen_shows &&
         run.last_differing + 1 < state.columns &&
         state.Differs(state.Index(run.row, run.last_differing + 1));
}

// The erase may as well start on blanks to the left that already look
// right, where the cursor gets more cheaply (after a CR, say).
int FirstLookingRight(const RenderState& state, const BlankRun& run, Cell cell) {
  int first = run.column;
  while (first > 0 && state.SameBlank(state.wanted.cells[state.Index(run.row, first - 1)], cell) &&
         !state.Differs(state.Index(run.row, first - 1))) {
    --first;
  }
  return first;
}

// Where the cursor stands after the run's cells up to last_column are
// written.
CellPosition CursorAfterRun(const RenderState& state, int row, int last_column) {
  const int column = last_column + 1 < state.columns ? last_column + 1 : last_column;
  return {static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
}

// The cheapest of the erases considered, as long as it beats best_cost (to
// begin with, what writing the run costs); the first of equal ones.
class EraseSearch {
 public:
  // erase_change: the bytes of the pen change before any erase; next: the
  // differing cell after the run, or -1.
  EraseSearch(const RenderState& state, const BlankRun& run, std::size_t erase_change,
              const TerminalPen& erase_pen, std::size_t write_cost, int next)
      : state_(state),
        run_(run),
        erase_change_(erase_change),
        erase_pen_(erase_pen),
        best_cost_(write_cost),
        next_(next) {}

  // No erase beats writing where even its shortest string does not.
  bool Hopeless(std::size_t shortest) const { return best_cost_ <= erase_change_ + shortest; }

  // The erases sent at start on the run's row; before: the move there,
  // where it is known.
  void ConsiderFrom(int start, std::optional<std::size_t> before) {
    const TerminalCaps& caps = state_.caps;
    const int at = state_.Index(run_.row, start);
    // The moves are worked out last, once, and only for an erase that could
    // still win without them.
    std::optional<std::size_t> after;
    // ed is only sound where every cell from its start on wants this blank,
    // and is never sent from the home cell: there it is a clear of the whole
    // screen, which tmux copies into its history (a repaint erases row by
    // row instead, with el, ech or blanks).
    if (state_.InBlankSuffix(at) && at != 0 && caps.Has(CapClearToEos)) {
      Consider(CapClearToEos, caps[CapClearToEos], start, before, nullptr, state_.Total());
    }
    if (run_.end == state_.columns && caps.Has(CapClearToEol)) {
      Consider(CapClearToEol, caps[CapClearToEol], start, before, &after,
               state_.Index(run_.row, state_.columns));
    }
    // From one start only, the one the cursor reaches more cheaply: the
    // scan of the rest of the row is the dearest part of the search.
    if (run_.end < state_.columns && start == past_start_) ConsiderPastTheRun(start, before);
    // ech is expanded only where it could still win.
    if (caps.Has(CapEraseChars) && erase_change_ + caps.FewestBytes(CapEraseChars) < best_cost_) {
      Consider(CapEraseChars, state_.Expand(CapEraseChars, run_.last_differing - start + 1), start,
               before, &after, state_.Index(run_.row, run_.last_differing + 1));
    }
  }

  // ed may as well start further back, on any cell of the blank suffix
  // (those before index already look right) that the cursor reaches more
  // cheaply: where it stands, or in its column or at the start of a row, on
  // the row nearest to it.
  void ConsiderClearsFurtherBack(int index) {
    const TerminalCaps& caps = state_.caps;
    const ShownScreen& shown = state_.shown;
    const std::string& clear = caps[CapClearToEos];
    if (!state_.InBlankSuffix(index) || !caps.Has(CapClearToEos) || !shown.cursor_known ||
        erase_change_ + clear.size() >= best_cost_) {
      return;
    }
    const int columns = state_.columns;
    const int lowest = std::max(state_.suffix_start, 1);
    const int cursor_row = shown.cursor.row;
    const int cursor_column = shown.cursor.column;
    std::array<int, 3> starts{state_.Index(cursor_row, cursor_column), -1, -1};
    for (int k = 1; k <= 2; ++k) {
      const int at_column = k == 1 ? cursor_column : 0;
      const int top = std::max(0, (lowest - at_column + columns - 1) / columns);
      const int bottom = (index - at_column) / columns;
      if (index >= at_column && top <= bottom) {
        starts[k] = state_.Index(std::clamp(cursor_row, top, bottom), at_column);
      }
    }
    for (const int at : starts) {
      if (at < lowest || at > index) continue;
      const std::size_t cost =
          MoveToLength(state_, at / columns, at % columns) + erase_change_ + clear.size();
      if (cost < best_cost_) {
        best_cost_ = cost;
        best_ = EraseChoice{CapClearToEos, &clear, at, state_.Total(), state_.Total()};
      }
    }
  }

  const std::optional<EraseChoice>& Best() const { return best_; }

  // The start an erase past the run is weighed from.
  void SetPastStart(int start) { past_start_ = start; }

 private:
  // An erase sent at start that goes on past the run: el to the row's end,
  // or ech to the end of a later run of differing blanks of its look. The
  // cells after the run that do not show the erased blank are written
  // (again), stretch by stretch: each with a move to it, a pen change from
  // the erase's pen, and the switch to its set and back. Writing the run
  // instead leaves the differing cells of the rest to write all the same:
  // their bytes (differing blanks at most an erase's shortest string a
  // stretch), and the move on from the last of them, are credited against
  // the erase.
  void ConsiderPastTheRun(int start, std::optional<std::size_t>& before) {
    const TerminalCaps& caps = state_.caps;
    const bool line = caps.Has(CapClearToEol);
    const bool chars = caps.Has(CapEraseChars);
    if (!line && !chars) return;
    const Cell blank = state_.wanted.cells[state_.Index(run_.row, run_.column)];
    // Differing blanks amid the row are credited at most ech's shortest.
    const std::size_t shortest = chars ? caps.FewestBytes(CapEraseChars) : kNoLimit;
    std::size_t cost = erase_change_;  // the erase's own string comes on top
    std::size_t credit = 0;
    CellPosition at{static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(run_.row)};
    int last_differing = -1;
    std::size_t blanks = 0;  // differing blanks in a row, not yet credited
    int blanks_from = 0;     // the first of them
    // The moves to the stretches, worked out only for an erase that could
    // win without them; no move is longer than the cup to the last cell.
    struct Pending {
      CellPosition from;
      int to;
    };
    std::array<Pending, 8> pending{};
    std::size_t pending_count = 0;
    const std::size_t longest =
        state_.Expand(CapCursorAddress, state_.rows - 1, state_.columns - 1).size();
    // The erase to the cell before column, with what it leaves to do.
    auto consider = [&](TerminalCapability cap, const std::string& op, int end_column) {
      if (op.empty()) return;
      std::size_t last_blanks = blanks;
      if (chars && blanks > 0) {
        last_blanks =
            std::min(last_blanks, state_.Expand(CapEraseChars, static_cast<int>(blanks)).size());
      }
      const std::size_t most_owed =
          credit + (blanks > 0 || last_differing >= 0 ? last_blanks + longest : 0);
      if (cost + op.size() >= best_cost_ + most_owed) return;
      for (std::size_t k = 0; k < pending_count; ++k) {
        cost += MoveFrom(pending[k].from, pending[k].to);
      }
      pending_count = 0;
      const int erased_end = state_.Index(run_.row, end_column);
      std::size_t total = cost + op.size();
      std::size_t owed = credit;
      // Where the cursor moves on to the next differing cell from the same
      // place after either choice, that move is on both sides and need not
      // be worked out: after the last stretch written when nothing is left
      // to write after it, or at the first of the last differing blanks
      // when their ech (the dearer way there) already loses.
      const CellPosition after_last = CursorAfterRun(state_, run_.row, last_differing);
      if (chars && blanks > 0 && at.column == blanks_from &&
          total >=
              best_cost_ + owed + state_.Expand(CapEraseChars, static_cast<int>(blanks)).size()) {
        return;
      }
      if (blanks > 0 || last_differing < 0 || at.column != after_last.column) {
        const int next = state_.NextDiffering(erased_end - 1);
        if (blanks > 0) {
          // The last differing blanks written, or erased where the cursor
          // then moves on from their first.
          std::size_t rest = blanks + MoveFrom(after_last, next);
          if (chars) {
            const CellPosition from{static_cast<std::uint8_t>(blanks_from),
                                    static_cast<std::uint8_t>(run_.row)};
            rest = std::min(rest, state_.Expand(CapEraseChars, static_cast<int>(blanks)).size() +
                                      MoveFrom(from, next));
          }
          owed += rest;
        } else if (last_differing >= 0) {
          owed += MoveFrom(after_last, next);
        }
        // The move from the last stretch comes last: without it the erase
        // mostly loses already.
        if (total >= best_cost_ + owed) return;
        total += MoveFrom(at, next);
      }
      if (total >= best_cost_ + owed) return;
      if (!before) before = MoveToLength(state_, run_.row, start);
      total += *before;
      if (total >= best_cost_ + owed) return;
      // What the rest of the row costs after writing the run may be more
      // than the erase and all it leaves: nothing else then beats it.
      best_cost_ = total > owed ? total - owed : 0;
      best_ = EraseChoice{cap, &op, state_.Index(run_.row, start), state_.Index(run_.row, run_.end),
                          erased_end};
    };
    // The changes from the erase's pen to the pens of the stretches.
    struct PenChangeLength {
      TerminalPen pen;
      std::size_t bytes = 0;
    };
    std::array<PenChangeLength, 4> changes{};
    std::size_t pens_known = 0;
    for (int column = run_.end; column < state_.columns;) {
      const int index = state_.Index(run_.row, column);
      const Cell cell = state_.wanted.cells[index];
      if (state_.SameBlank(cell, blank)) {
        if (state_.Differs(index)) {
          if (blanks == 0) blanks_from = column;
          ++blanks;
          last_differing = column;
          // ech may end with the differing blanks.
          const bool ends = column + 1 == state_.columns ||
                            !state_.SameBlank(state_.wanted.cells[index + 1], blank) ||
                            !state_.Differs(index + 1);
          // Its expansion is looked up only where even its shortest
          // string, against the most the rest can owe, could win.
          if (chars && ends && cost + shortest < best_cost_ + credit + blanks + longest) {
            consider(CapEraseChars, state_.Expand(CapEraseChars, column - start + 1), column + 1);
          }
        } else {
          credit += std::min(blanks, shortest);
          blanks = 0;
        }
        ++column;
        continue;
      }
      credit += std::min(blanks, shortest);
      blanks = 0;
      const TerminalPen& pen = state_.PenOf(cell);
      const bool alternate = state_.GlyphOf(cell).alternate;
      // The stretches of a row mostly take turns between a few pens.
      std::size_t change = 0;
      std::size_t known = 0;
      while (known < pens_known && !(changes[known].pen == pen)) ++known;
      if (known < pens_known) {
        change = changes[known].bytes;
      } else {
        TerminalPen unused;
        change = PenChangeFrom(caps, true, erase_pen_, pen, unused).size();
        changes[pens_known % changes.size()] = {pen, change};
        pens_known = std::min(pens_known + 1, changes.size());
      }
      if (alternate) change += caps[CapEnterAcs].size() + caps[CapExitAcs].size();
      if (pending_count == pending.size()) return;  // a row of many stretches is written
      pending[pending_count++] = {at, index};
      cost += change;
      bool stretch_differs = false;
      for (; column < state_.columns; ++column) {
        const int in_stretch = state_.Index(run_.row, column);
        const Cell written = state_.wanted.cells[in_stretch];
        // A cell of the stretch's own attribute always shows in its pen.
        if (state_.SameBlank(written, blank) ||
            (written.attribute != cell.attribute && !state_.PenShows(pen, written)) ||
            state_.GlyphOf(written).alternate != alternate) {
          break;
        }
        const std::size_t bytes = state_.GlyphOf(written).bytes.size();
        cost += bytes;
        if (state_.Differs(in_stretch)) {
          credit += bytes;
          last_differing = column;
          stretch_differs = true;
        }
      }
      // Writing the run leaves this stretch's pen change to make too.
      if (stretch_differs) credit += change;
      at = CursorAfterRun(state_, run_.row, column - 1);
    }
    if (line) consider(CapClearToEol, caps[CapClearToEol], state_.columns);
  }

  // op sent at start on the run's row, leaving the cells up to op_end as
  // wanted; after (where the erase leaves the cursor to move on to next):
  // the move from start to next, null for an erase after which nothing is
  // left to do.
  void Consider(TerminalCapability cap, const std::string& op, int start,
                std::optional<std::size_t>& before, std::optional<std::size_t>* after, int op_end) {
    if (op.empty()) return;  // an expansion that failed erases nothing
    std::size_t cost = erase_change_ + op.size();
    if (cost >= best_cost_) return;
    if (!before) before = MoveToLength(state_, run_.row, start);
    cost += *before;
    if (cost >= best_cost_) return;
    if (after != nullptr) {
      const CellPosition at{static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(run_.row)};
      if (!*after) *after = MoveFrom(at, next_);
      cost += **after;
      if (cost >= best_cost_) return;
    }
    best_cost_ = cost;
    best_ = EraseChoice{cap, &op, state_.Index(run_.row, start), op_end, op_end};
  }

  // MoveLengthFrom, each move worked out once: the scan past the run asks
  // for the same few (to the stretch after a run of blanks, from the cell
  // after the last one written) again and again.
  std::size_t MoveFrom(CellPosition from, int to) {
    for (std::size_t k = 0; k < moves_known_; ++k) {
      const KnownMove& known = moves_[k];
      if (known.to == to && known.from == from) return known.length;
    }
    const std::size_t length = MoveLengthFrom(state_, from, to);
    moves_[moves_next_] = {from, to, length};
    moves_next_ = (moves_next_ + 1) % moves_.size();
    moves_known_ = std::max(moves_known_, moves_next_ == 0 ? moves_.size() : moves_next_);
    return length;
  }

  struct KnownMove {
    CellPosition from;
    int to = -1;
    std::size_t length = 0;
  };
  std::array<KnownMove, 8> moves_{};
  std::size_t moves_known_ = 0;  // the entries of moves_ filled
  std::size_t moves_next_ = 0;   // the one filled next

  const RenderState& state_;
  const BlankRun& run_;
  const std::size_t erase_change_;
  const TerminalPen erase_pen_;
  int past_start_ = -1;
  std::size_t best_cost_;
  const int next_;
  std::optional<EraseChoice> best_;
};

}  // namespace

bool LoneBlankWritten(const RenderState& state, int index) {
  // Its run is the one cell, and the rest of PlainlyWritten holds.
  return ShortestErase(state, index) >= 1;
}

std::optional<EraseChoice> ChooseErase(const RenderState& state, int index) {
  const Cell cell = state.wanted.cells[index];
  const BlankRun run = RunAt(state, index);
  const std::size_t shortest = ShortestErase(state, index);
  if (shortest == kNoLimit) return std::nullopt;
  const bool pen_shows = state.shown.pen_known && state.PenShows(state.shown.pen, cell);
  if (PlainlyWritten(state, run, pen_shows, shortest)) return std::nullopt;
  const int first = FirstLookingRight(state, run, cell);
  const int next = state.NextDiffering(state.Index(run.row, run.last_differing));

  TerminalPen unused;
  const std::string write_change = pen_shows ? "" : WritePenChange(state, index, unused);
  TerminalPen erase_pen;
  const std::string erase_change = ErasePenChange(state, state.PenOf(cell), erase_pen);
  const std::size_t to_column = MoveToLength(state, run.row, run.column);
  const std::size_t write_cost =
      to_column + write_change.size() + RunCost(state.caps, " ", run.Count()) +
      MoveLengthFrom(state, CursorAfterRun(state, run.row, run.last_differing), next);
  EraseSearch search(state, run, erase_change.size(), erase_pen, write_cost, next);
  if (search.Hopeless(shortest)) return std::nullopt;
  std::optional<std::size_t> to_first;
  search.SetPastStart(run.column);
  if (first != run.column) {
    to_first = MoveToLength(state, run.row, first);
    if (*to_first < to_column) search.SetPastStart(first);
  }
  search.ConsiderFrom(run.column, to_column);
  if (first != run.column) search.ConsiderFrom(first, to_first);
  search.ConsiderClearsFurtherBack(index);
  return search.Best();
}
