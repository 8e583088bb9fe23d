// The renderer: compares the picture the terminal shows with the grid and
// sends only what differs, choosing the cheapest cursor move, colour change
// and erase that the terminfo entry advertises. Owns no state of its own.
#include "platform/terminal_render.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/terminal_charset.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(27);

namespace {

// Moves of more single steps than this are left to the parameterised forms.
constexpr int kMostSingleSteps = 4;
// Unchanged cells rewritten to move the cursor right over them.
constexpr int kMostRewrittenCells = 8;
// Updates longer than this are compared with a full repaint (where the
// glyphs of the picture alone do not already cost as much).
constexpr std::size_t kRepaintWorthTrying = 128;
// No update is given up for its length.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

bool IsBlank(std::uint8_t character) { return character == 0 || character == ' '; }

// True when rep may repeat the glyph sent as bytes: the entry has rep and
// the glyph goes out as one printable ASCII byte (in either set). A
// terminal may repeat nothing else (tmux repeats only ASCII, whatever TERM
// names inside it, and leaves the rest of the run out), so every other
// glyph is written each time, a byte above 7Fh of an 8-bit set included.
bool RepMayRepeat(const TerminalCaps& caps, const std::string& bytes) {
  if (!caps.Has(CapRepeatChar) || bytes.size() != 1) return false;
  const auto byte = static_cast<unsigned char>(bytes[0]);
  return byte >= 0x20 && byte <= 0x7E;
}

// Sets count cells to value: the first by hand, then the filled part copied
// onto the rest, doubling, as a screen of cells takes a dozen copies this
// way and one store a cell otherwise.
void FillCells(Cell* cells, std::size_t count, Cell value) {
  static_assert(std::is_trivially_copyable_v<Cell>);
  if (count == 0) return;
  cells[0] = value;
  for (std::size_t filled = 1; filled < count; filled *= 2) {
    std::memcpy(cells + filled, cells, std::min(filled, count - filled) * sizeof(Cell));
  }
}

// Erasing fills with the background only where the entry has bce, or where
// the pen's background is the terminal's own (no colours in use); reverse
// video is never erased to.
bool ErasesTo(const TerminalPen& pen, const TerminalCaps& caps) {
  return !pen.reverse && (caps.erase_fills_background || pen.background < 0);
}

// A cursor move, chosen by its length before any of it is written: up to
// four pieces, each a string (a capability as caps expands it, kept there)
// sent some times over, or the unchanged cells from..to of a row written
// again with the pen in use.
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

// A move's length alone, for moves that are only weighed: worked out the
// same way as a CursorMove, without carrying its pieces along.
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

class Update {
 public:
  Update(ShownScreen& shown, const WantedScreen& wanted, const TerminalCaps& caps)
      : shown_(shown),
        wanted_(wanted),
        caps_(caps),
        columns_(shown.columns),
        rows_(shown.rows),
        pens_(caps.Pens()),
        blank_looks_(caps.BlankLooks()),
        charset_(caps.Charset()) {
    const int total = columns_ * rows_;
    // Every update ends in the normal set; one on a terminal whose picture
    // is unknown cannot count on that.
    set_ = shown_.cells_known ? Set::Normal : Set::Unknown;
    unknown_.assign(total, !shown_.cells_known);
    if (!shown_.cells_known) {
      shown_.cells.assign(total, Cell{});
      shown_.cursor_known = false;
      shown_.pen_known = false;
      shown_.visibility_known = false;
    }
  }

  // clear_with: on an unknown screen, the blank to erase it to first. An
  // update that has sent as many bytes as beat is given up (nullopt): it
  // cannot be the shorter one. floors (where given): for each row, the
  // fewest bytes the rows from it to the last still cost the update, so
  // that it is given up as soon as those bytes would take it to beat.
  std::optional<std::string> Run(std::optional<Cell> clear_with = std::nullopt,
                                 std::size_t beat = kNoLimit,
                                 const std::vector<std::size_t>* floors = nullptr) {
    const int total = columns_ * rows_;
    if (!shown_.cells_known && clear_with) PlanClear(*clear_with);
    FindBlankSuffix();
    for (int index = NextDiffering(-1); index >= 0; index = NextDiffering(index)) {
      // Nothing is sent between the cells that look right, so the clear
      // goes out before the first differing cell at or after its start.
      if (clear_at_ >= 0 && index >= clear_at_) SendClear();
      if (index == total - 1 && BottomRightScrolls()) continue;
      if (CanErase(wanted_.cells[index])) {
        const int erased = TryErase(index);
        if (erased > 0) {
          index += erased - 1;
          continue;
        }
      }
      index += WriteCells(index) - 1;
      const std::size_t below = floors != nullptr ? (*floors)[index / columns_ + 1] : 0;
      if (out_.size() + below >= beat) return std::nullopt;
    }
    if (clear_at_ >= 0) SendClear();
    PlaceCursor();
    EndInNormalSet();
    if (out_.size() >= beat) return std::nullopt;
    shown_.cells_known = true;
    return std::move(out_);
  }

 private:
  int Index(int row, int column) const { return row * columns_ + column; }

  const TerminalPen& PenOf(Cell cell) const { return pens_[cell.attribute]; }

  bool PenShows(const TerminalPen& pen, Cell cell) const {
    if (IsBlank(cell.character)) return BlankLookOf(pen) == blank_looks_[cell.attribute];
    return pen == PenOf(cell);
  }

  // True where a and b are blanks that look alike: those of one attribute
  // always do.
  bool SameBlank(Cell a, Cell b) const {
    if (!IsBlank(a.character) || !IsBlank(b.character)) return false;
    return a.attribute == b.attribute || blank_looks_[a.attribute] == blank_looks_[b.attribute];
  }

  bool SameLook(Cell a, Cell b) const {
    if (a == b) return true;
    if (IsBlank(a.character) != IsBlank(b.character)) return false;
    if (!IsBlank(a.character)) return a.character == b.character && PenOf(a) == PenOf(b);
    return SameBlank(a, b);
  }

  bool Differs(int index) const {
    return unknown_[index] || !SameLook(shown_.cells[index], wanted_.cells[index]);
  }

  bool MarginsOff() const { return !caps_.wraps_at_margin || caps_.Has(CapMarginsOff); }

  // Writing the bottom-right cell scrolls a terminal that wraps at once.
  bool BottomRightScrolls() const { return !MarginsOff() && !caps_.wrap_waits; }

  bool CanErase(Cell cell) const { return IsBlank(cell.character) && ErasesTo(PenOf(cell), caps_); }

  // The picture ends in a run of blanks of one look (perhaps empty): ed
  // from any cell of it leaves every cell from there on as wanted.
  void FindBlankSuffix() {
    const int total = columns_ * rows_;
    suffix_start_ = total;
    if (total == 0 || !IsBlank(wanted_.cells[total - 1].character)) return;
    const Cell last = wanted_.cells[total - 1];
    while (suffix_start_ > 0 && SameBlank(wanted_.cells[suffix_start_ - 1], last)) --suffix_start_;
  }

  bool InBlankSuffix(int index) const { return index >= suffix_start_; }

  // --- the unknown screen ---

  // An unknown screen is erased to blank (an erasable blank of the picture)
  // with ed, and the picture drawn as a difference from that. The ed goes
  // from where the first row's trailing run of that blank starts, never
  // from the home cell (tmux copies a screen cleared from there into its
  // history): the cells before it are drawn as on an unknown screen, a
  // blank home cell included, and everything stays in reading order.
  void PlanClear(Cell blank) {
    const int total = columns_ * rows_;
    int start = columns_;
    while (start > 0 && SameBlank(wanted_.cells[start - 1], blank)) --start;
    clear_at_ = std::max(start, 1);
    clear_blank_ = blank;
    const int from = std::min(clear_at_, total);
    FillCells(shown_.cells.data() + from, static_cast<std::size_t>(total - from), blank);
    std::fill(unknown_.begin() + from, unknown_.begin() + total, std::uint8_t{0});
  }

  void SendClear() {
    MoveTo(clear_at_ / columns_, clear_at_ % columns_);
    TerminalPen erase_pen;
    SendPenChange(ErasePenChange(PenOf(clear_blank_), erase_pen), erase_pen);
    out_ += caps_[CapClearToEos];
    clear_at_ = -1;
  }

  // --- the character set ---

  const TerminalGlyph& GlyphOf(Cell cell) const { return charset_.glyphs[cell.character]; }

  // True when glyph can be sent without switching sets first.
  bool InSetOf(const TerminalGlyph& glyph) const {
    if (!charset_.uses_alternate) return true;
    return set_ == (glyph.alternate ? Set::Alternate : Set::Normal);
  }

  // smacs or rmacs where glyph is drawn in the other set (or the set is
  // not known).
  void SwitchSetFor(const TerminalGlyph& glyph) {
    if (InSetOf(glyph)) return;
    out_ += caps_[glyph.alternate ? CapEnterAcs : CapExitAcs];
    set_ = glyph.alternate ? Set::Alternate : Set::Normal;
  }

  void EndInNormalSet() {
    if (charset_.uses_alternate && set_ != Set::Normal) {
      out_ += caps_[CapExitAcs];
      set_ = Set::Normal;
    }
  }

  // Sends a pen change, after which the terminal draws in result. sgr0
  // often leaves the line-drawing set too (xterm's designates ASCII, linux's
  // is followed by SI): where it holds rmacs the set is the normal one after
  // it, else it is not known.
  void SendPenChange(const std::string& change, const TerminalPen& result) {
    const std::string& reset = caps_[CapExitAttributes];
    if (charset_.uses_alternate && set_ != Set::Normal && !reset.empty() &&
        change.starts_with(reset)) {
      set_ = reset.find(caps_[CapExitAcs]) != std::string::npos ? Set::Normal : Set::Unknown;
    }
    out_ += change;
    shown_.pen = result;
    shown_.pen_known = true;
  }

  // --- the pen ---

  std::string PenChange(const TerminalPen& target, TerminalPen& result) const {
    return PenChangeFrom(shown_.pen_known, shown_.pen, target, result);
  }

  std::string PenChangeFrom(bool known, TerminalPen current, const TerminalPen& target,
                            TerminalPen& result) const {
    std::string out;
    // sgr0 is also the way back to the terminal's default colours: entries
    // have it more often than op, and it is seldom longer.
    const bool reset = !known || (current.bold && !target.bold) ||
                       (current.blink && !target.blink) || (current.reverse && !target.reverse) ||
                       (target.foreground < 0 && current.foreground >= 0) ||
                       (target.background < 0 && current.background >= 0);
    if (reset) {
      out += caps_[CapExitAttributes];
      current = TerminalPen{};
    }
    if (target.bold && !current.bold) out += caps_[CapBold];
    if (target.blink && !current.blink) out += caps_[CapBlink];
    if (target.reverse && !current.reverse) out += caps_[CapReverse];
    if (target.foreground >= 0 && target.foreground != current.foreground) {
      out += caps_.Expand(CapForeground, target.foreground);
    }
    if (target.background >= 0 && target.background != current.background) {
      out += caps_.Expand(CapBackground, target.background);
    }
    result = target;
    return out;
  }

  // An erase needs only the background (and no reverse video).
  std::string ErasePenChange(const TerminalPen& target, TerminalPen& result) const {
    if (shown_.pen_known && !shown_.pen.reverse) {
      result = shown_.pen;
      result.background = target.background;
      if (shown_.pen.background == target.background) return "";
      if (target.background >= 0) return caps_.Expand(CapBackground, target.background);
    }
    TerminalPen plain = target;
    plain.bold = plain.blink = plain.reverse = false;
    plain.foreground = -1;
    std::string out = caps_[CapExitAttributes];
    if (target.background >= 0) out += caps_.Expand(CapBackground, target.background);
    result = plain;
    return out;
  }

  // --- cursor moves ---

  // Rewrites the unchanged cells between from and to on row with the
  // current pen: for short hops the cheapest move of all.
  template <typename M>
  std::optional<M> Rewrite(int row, int from, int to) const {
    if (!shown_.pen_known || to - from > kMostRewrittenCells) return std::nullopt;
    M move;
    for (int column = from; column < to; ++column) {
      const int index = Index(row, column);
      if (Differs(index) || !PenShows(shown_.pen, wanted_.cells[index])) return std::nullopt;
      const TerminalGlyph& glyph = GlyphOf(wanted_.cells[index]);
      // Rewritten glyphs are sent in the set the terminal is in.
      if (!InSetOf(glyph)) return std::nullopt;
      move.size += glyph.bytes.size();
    }
    if constexpr (std::is_same_v<M, CursorMove>) {
      move.pieces[0] = {nullptr, 1, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(from),
                        static_cast<std::uint8_t>(to)};
      move.count = 1;
    }
    return move;
  }

  // The shorter of others and cap's expansion (for p1 and p2), which wins a
  // tie, as it comes before them: the others are worked out first, so that
  // cap is not expanded where it cannot be the shorter.
  template <typename M>
  std::optional<M> OrExpansion(const std::optional<M>& others, TerminalCapability cap, int p1,
                               int p2 = 0) const {
    if (others && others->size < caps_.FewestBytes(cap)) return others;
    const M expansion = M::Of(caps_.Expand(cap, p1, p2));
    if (others && others->size < expansion.size) return others;
    return expansion;
  }

  template <typename M>
  std::optional<M> Forward(int row, int from, int to) const {
    const int steps = to - from;
    if (steps == 0) return M{};
    Candidate<M> others;
    if (caps_.Has(CapCursorRight) && steps <= kMostSingleSteps) {
      others.Consider(M::Of(caps_[CapCursorRight], steps));
    }
    if (auto rewrite = Rewrite<M>(row, from, to)) others.Consider(*rewrite);
    if (!caps_.Has(CapParmRight)) return others.best;
    return OrExpansion(others.best, CapParmRight, steps);
  }

  template <typename M>
  std::optional<M> Horizontal(int row, int from, int to) const {
    if (from == to) return M{};
    Candidate<M> others;
    if (to > from) {
      if (auto forward = Forward<M>(row, from, to)) others.Consider(*forward);
    } else if (caps_.Has(CapCursorLeft) && from - to <= kMostSingleSteps) {
      others.Consider(M::Of(caps_[CapCursorLeft], from - to));
    }
    if (caps_.Has(CapCarriageReturn)) {
      const M carriage_return = M::Of(caps_[CapCarriageReturn]);
      if (others.Beats(carriage_return.size)) {
        if (auto forward = Forward<M>(row, 0, to)) others.Consider(carriage_return.Then(*forward));
      }
    }
    // cub comes before those, and hpa before all.
    std::optional<M> best = others.best;
    if (to < from && caps_.Has(CapParmLeft)) best = OrExpansion(best, CapParmLeft, from - to);
    if (caps_.Has(CapColumnAddress)) best = OrExpansion(best, CapColumnAddress, to);
    return best;
  }

  template <typename M>
  std::optional<M> Vertical(int from, int to) const {
    if (from == to) return M{};
    const bool up = to < from;
    const int steps = up ? from - to : to - from;
    const TerminalCapability parm = up ? CapParmUp : CapParmDown;
    const TerminalCapability single = up ? CapCursorUp : CapCursorDown;
    // cud1 is often a bare line feed: it moves down only because output
    // post-processing is off, and it is never used on the bottom row.
    std::optional<M> best;
    if (caps_.Has(single) && steps <= kMostSingleSteps) best = M::Of(caps_[single], steps);
    // The parameterised move comes before it, and vpa before both.
    if (caps_.Has(parm)) best = OrExpansion(best, parm, steps);
    if (caps_.Has(CapRowAddress)) best = OrExpansion(best, CapRowAddress, to);
    return best;
  }

  template <typename M>
  M Move(bool from_known, CellPosition from, int row, int column) const {
    if (from_known && from.row == row && from.column == column) return M{};
    Candidate<M> others;
    if (row == 0 && column == 0 && caps_.Has(CapCursorHome)) {
      others.Consider(M::Of(caps_[CapCursorHome]));
    }
    if (from_known) {
      const auto down_first = Vertical<M>(from.row, row);
      const auto across_after = Horizontal<M>(row, from.column, column);
      if (down_first && across_after) others.Consider(down_first->Then(*across_after));
      // On the same row the two orders are one move.
      if (from.row != row) {
        const auto across_first = Horizontal<M>(from.row, from.column, column);
        if (across_first && down_first) others.Consider(across_first->Then(*down_first));
      }
    }
    // cup comes before all the others.
    return *OrExpansion(others.best, CapCursorAddress, row, column);
  }

  // The move from where the cursor stands. In a pending wrap its column is
  // unsure, but a carriage return takes a terminal that waits to wrap (the
  // kind whose bottom-right cell may be written) back to the row's start.
  template <typename M>
  M MoveFromCursor(int row, int column) const {
    M best = Move<M>(shown_.cursor_known, shown_.cursor, row, column);
    if (!shown_.cursor_known && wrap_row_ >= 0 && caps_.Has(CapCarriageReturn)) {
      const CellPosition start{0, static_cast<std::uint8_t>(wrap_row_)};
      const M via_return = M::Of(caps_[CapCarriageReturn]).Then(Move<M>(true, start, row, column));
      if (via_return.size < best.size) best = via_return;
    }
    return best;
  }

  // Writes the bytes of move, chosen by its length.
  void Send(const CursorMove& move) {
    for (int i = 0; i < move.count; ++i) {
      const CursorMove::Piece& piece = move.pieces[i];
      if (piece.text == nullptr) {
        for (int column = piece.from; column < piece.to; ++column) {
          out_ += GlyphOf(wanted_.cells[Index(piece.row, column)]).bytes;
        }
        continue;
      }
      for (int time = 0; time < piece.times; ++time) out_ += *piece.text;
    }
  }

  void MoveTo(int row, int column) {
    const CellPosition to{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
    // Most cells are written where the last one left the cursor.
    if (shown_.cursor_known && shown_.cursor == to) return;
    Send(MoveFromCursor<CursorMove>(row, column));
    shown_.cursor_known = true;
    wrap_row_ = -1;
    shown_.cursor = to;
  }

  // Where the cursor stands after a glyph at (row, column).
  void AdvanceAfterGlyph(int row, int column) {
    if (column + 1 < columns_) {
      shown_.cursor = {static_cast<std::uint8_t>(column + 1), static_cast<std::uint8_t>(row)};
    } else if (MarginsOff()) {
      shown_.cursor = {static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
    } else if (!caps_.wrap_waits && row + 1 < rows_) {
      shown_.cursor = {0, static_cast<std::uint8_t>(row + 1)};
    } else {
      // A pending wrap: only an absolute move or a carriage return is safe
      // from here.
      shown_.cursor_known = false;
      if (caps_.wrap_waits) wrap_row_ = row;
    }
  }

  CellPosition CursorAfterRun(int row, int last_column) const {
    const int column = last_column + 1 < columns_ ? last_column + 1 : last_column;
    return {static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
  }

  // True where the row starting at index is known and holds the very cells
  // wanted (cells have no padding, so rows compare as bytes).
  bool RowAsWanted(int index) const {
    static_assert(std::has_unique_object_representations_v<Cell>);
    const std::size_t cells = static_cast<std::size_t>(columns_);
    return std::memcmp(&shown_.cells[index], &wanted_.cells[index], cells * sizeof(Cell)) == 0 &&
           std::memchr(&unknown_[index], 1, cells) == nullptr;
  }

  int NextDiffering(int after) const {
    const int total = columns_ * rows_;
    const Cell* shown = shown_.cells.data();
    const Cell* wanted = wanted_.cells;
    const std::uint8_t* unknown = unknown_.data();
    int index = after + 1;
    int column = index % columns_;  // kept along, not divided out at every cell
    while (index < total) {
      // Most rows, and most cells, are passed over: known, and the very
      // cells wanted.
      if (column == 0 && RowAsWanted(index)) {
        index += columns_;
        continue;
      }
      if ((unknown[index] || !(shown[index] == wanted[index])) && Differs(index)) return index;
      ++index;
      if (++column == columns_) column = 0;
    }
    return -1;
  }

  std::size_t MoveCost(CellPosition from, int to_index) const {
    if (to_index < 0) return 0;
    return Move<MoveLength>(true, from, to_index / columns_, to_index % columns_).size;
  }

  void MarkShown(int first, int end) {
    for (int index = first; index < end; ++index) {
      shown_.cells[index] = wanted_.cells[index];
      unknown_[index] = false;
    }
  }

  // Erases the run of wanted blanks at index with ech, el or ed when that
  // beats writing blanks; returns the cells taken care of (0: write).
  int TryErase(int index) {
    const int row = index / columns_;
    const int column = index % columns_;
    const Cell cell = wanted_.cells[index];
    auto same_blank = [&](int at) { return SameBlank(wanted_.cells[Index(row, at)], cell); };
    int end = column;
    int last_differing = column;
    for (; end < columns_ && same_blank(end); ++end) {
      if (Differs(Index(row, end))) last_differing = end;
    }
    const bool can_clear_line = end == columns_ && caps_.Has(CapClearToEol);
    // No erase costs less than its shortest string (its pen change and moves
    // come on top): where writing the blanks costs no more, no erase need be
    // worked out.
    std::size_t shortest_op = kNoLimit;
    if (InBlankSuffix(index) && caps_.Has(CapClearToEos)) shortest_op = caps_[CapClearToEos].size();
    if (can_clear_line) shortest_op = std::min(shortest_op, caps_[CapClearToEol].size());
    if (caps_.Has(CapEraseChars)) {
      shortest_op = std::min(shortest_op, caps_.FewestBytes(CapEraseChars));
    }
    if (shortest_op == kNoLimit) return 0;  // no erase can be had here
    // Most runs are a few blanks between glyphs, the cursor at their start
    // with a pen that shows them: writing them costs a byte each, and leaves
    // the cursor on the next cell to write.
    const int count = last_differing - column + 1;
    const bool pen_shows = shown_.pen_known && PenShows(shown_.pen, cell);
    if (static_cast<std::size_t>(count) <= shortest_op && shown_.cursor_known &&
        shown_.cursor.row == row && shown_.cursor.column == column && pen_shows &&
        last_differing + 1 < columns_ && Differs(Index(row, last_differing + 1))) {
      return 0;
    }
    // The erase may as well start on blanks to the left that already look
    // right, where the cursor gets more cheaply (after a CR, say).
    int first = column;
    while (first > 0 && same_blank(first - 1) && !Differs(Index(row, first - 1))) --first;

    const int next = NextDiffering(Index(row, last_differing));

    TerminalPen unused;
    const std::string write_change = pen_shows ? "" : WritePenChange(index, unused);
    const std::string erase_change = ErasePenChange(PenOf(cell), unused);
    auto move_cost = [&](int to_column) { return MoveFromCursor<MoveLength>(row, to_column).size; };

    const std::size_t to_column = move_cost(column);
    std::size_t best_cost = to_column + write_change.size() + RunCost(" ", count) +
                            MoveCost(CursorAfterRun(row, last_differing), next);
    if (best_cost <= erase_change.size() + shortest_op) return 0;
    const std::string* best_op = nullptr;
    int best_at = index;
    int best_end = 0;
    const int total = columns_ * rows_;
    // before: the move to start, where it is known.
    auto erase_from = [&](int start, std::optional<std::size_t> before) {
      const CellPosition at{static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(row)};
      // The moves are worked out last, once, and only for an erase that
      // could still win without them.
      std::optional<std::size_t> after;
      auto consider = [&](const std::string& op, bool moves_on, int op_end) {
        if (op.empty()) return;  // an expansion that failed erases nothing
        std::size_t cost = erase_change.size() + op.size();
        if (cost >= best_cost) return;
        if (!before) before = move_cost(start);
        cost += *before;
        if (cost >= best_cost) return;
        if (moves_on) {
          if (!after) after = MoveCost(at, next);
          cost += *after;
          if (cost >= best_cost) return;
        }
        best_cost = cost;
        best_op = &op;
        best_at = Index(row, start);
        best_end = op_end;
      };
      // ed is only sound where every cell from its start on wants this blank,
      // and is never sent from the home cell: there it is a clear of the whole
      // screen, which tmux copies into its history (a repaint erases row by
      // row instead, with el, ech or blanks).
      if (InBlankSuffix(Index(row, start)) && Index(row, start) != 0 && caps_.Has(CapClearToEos)) {
        consider(caps_[CapClearToEos], false, total);
      }
      if (can_clear_line) consider(caps_[CapClearToEol], true, Index(row, columns_));
      // ech is expanded only where it could still win.
      if (caps_.Has(CapEraseChars) &&
          erase_change.size() + caps_.FewestBytes(CapEraseChars) < best_cost) {
        consider(caps_.Expand(CapEraseChars, last_differing - start + 1), true,
                 Index(row, last_differing + 1));
      }
    };
    erase_from(column, to_column);
    if (first != column) erase_from(first, std::nullopt);
    // ed may as well start further back, on any cell of the blank suffix
    // (those before index already look right) that the cursor reaches more
    // cheaply: where it stands, or in its column or at the start of a row,
    // on the row nearest to it.
    const std::string& clear = caps_[CapClearToEos];
    if (InBlankSuffix(index) && caps_.Has(CapClearToEos) && shown_.cursor_known &&
        erase_change.size() + clear.size() < best_cost) {
      const int lowest = std::max(suffix_start_, 1);
      const int cursor_row = shown_.cursor.row;
      const int cursor_column = shown_.cursor.column;
      std::array<int, 3> starts{Index(cursor_row, cursor_column), -1, -1};
      for (int k = 1; k <= 2; ++k) {
        const int at_column = k == 1 ? cursor_column : 0;
        const int top = std::max(0, (lowest - at_column + columns_ - 1) / columns_);
        const int bottom = (index - at_column) / columns_;
        if (index >= at_column && top <= bottom) {
          starts[k] = Index(std::clamp(cursor_row, top, bottom), at_column);
        }
      }
      for (const int at : starts) {
        if (at < lowest || at > index) continue;
        const std::size_t cost = MoveFromCursor<MoveLength>(at / columns_, at % columns_).size +
                                 erase_change.size() + clear.size();
        if (cost < best_cost) {
          best_cost = cost;
          best_op = &clear;
          best_at = at;
          best_end = total;
        }
      }
    }
    if (best_op == nullptr) return 0;

    MoveTo(best_at / columns_, best_at % columns_);
    TerminalPen erase_pen;
    SendPenChange(ErasePenChange(PenOf(cell), erase_pen), erase_pen);
    out_ += *best_op;
    MarkShown(best_at, best_end);
    if (best_end == total) clear_at_ = -1;  // the clear planned is done
    return best_end - index;
  }

  // rep for count copies of glyph, where it may repeat the glyph and is
  // shorter than the copies: the bytes that follow the glyph. rep prints
  // its character and then asks the terminal to repeat the last graphic
  // character, so the glyph takes the place of the character byte.
  std::optional<std::string_view> RepeatAfter(const std::string& glyph, int count) const {
    if (count < 2 || !RepMayRepeat(caps_, glyph)) return std::nullopt;
    const std::string& probe = caps_.Expand(CapRepeatChar, 'A', count);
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
  std::size_t RunCost(const std::string& glyph, int count) const {
    if (const auto after = RepeatAfter(glyph, count)) return glyph.size() + after->size();
    return glyph.size() * static_cast<std::size_t>(count);
  }

  // The pen change before the cell at index is written. A blank shows only
  // the background, so changing that alone may do, and keeps bold, which only
  // sgr0 could end; it is taken unless the next glyph to be written would
  // then cost more than it saved.
  std::string WritePenChange(int index, TerminalPen& result) const {
    const Cell cell = wanted_.cells[index];
    const std::string full = PenChange(PenOf(cell), result);
    if (!IsBlank(cell.character) || (shown_.pen_known && shown_.pen.reverse) ||
        PenOf(cell).reverse) {
      return full;
    }
    TerminalPen kept;
    const std::string background = ErasePenChange(PenOf(cell), kept);
    if (background.size() >= full.size()) return full;
    std::size_t after_full = 0;
    std::size_t after_kept = 0;
    for (int next = NextDiffering(index); next >= 0; next = NextDiffering(next)) {
      const Cell glyph = wanted_.cells[next];
      if (IsBlank(glyph.character)) continue;
      TerminalPen unused;
      if (!(result == PenOf(glyph))) {
        after_full = PenChangeFrom(true, result, PenOf(glyph), unused).size();
      }
      if (!(kept == PenOf(glyph))) {
        after_kept = PenChangeFrom(true, kept, PenOf(glyph), unused).size();
      }
      break;
    }
    if (background.size() + after_kept >= full.size() + after_full) return full;
    result = kept;
    return background;
  }

  // Writes the cell at index, and the following equal ones through rep
  // where that is shorter; returns the cells written.
  int WriteCells(int index) {
    const int row = index / columns_;
    const int column = index % columns_;
    const Cell cell = wanted_.cells[index];
    MoveTo(row, column);
    // A blank needs only the background of the pen in use.
    if (!shown_.pen_known || !PenShows(shown_.pen, cell)) {
      TerminalPen changed;
      SendPenChange(WritePenChange(index, changed), changed);
    }
    const TerminalPen& pen = shown_.pen;
    const TerminalGlyph& drawn = GlyphOf(cell);
    SwitchSetFor(drawn);
    const std::string& glyph = drawn.bytes;

    int count = 1;
    if (RepMayRepeat(caps_, glyph)) {
      int last = columns_ - 1;
      if (row == rows_ - 1 && BottomRightScrolls()) --last;
      while (column + count <= last) {
        const Cell next = wanted_.cells[Index(row, column + count)];
        if (next.character != cell.character || !PenShows(pen, next)) break;
        ++count;
      }
      // Trailing cells that already look right are not worth repeating into.
      while (count > 1 && !Differs(Index(row, column + count - 1))) --count;
    }
    out_ += glyph;
    if (const auto after = RepeatAfter(glyph, count)) {
      out_ += *after;
    } else {
      count = 1;
    }
    MarkShown(index, index + count);
    AdvanceAfterGlyph(row, column + count - 1);
    if (count == 1 && column + 1 < columns_) count += WriteFollowingGlyphs(index + 1);
    return count;
  }

  // After a glyph, the cursor on the next cell: the differing glyphs that
  // follow it in the pen and set in use, each but the row's last, are
  // written one after the other with nothing between them, as WriteCells
  // would write them one by one. Stops where a glyph rep may repeat comes
  // again (rep may do better there) and where the clear of an unknown screen
  // is still to go. Returns the cells written.
  int WriteFollowingGlyphs(int index) {
    const int row = index / columns_;
    const int last = Index(row, columns_ - 1);
    int at = index;
    for (; at < last && (clear_at_ < 0 || at < clear_at_); ++at) {
      const Cell cell = wanted_.cells[at];
      if (IsBlank(cell.character) || !Differs(at) || !(PenOf(cell) == shown_.pen)) break;
      const TerminalGlyph& glyph = GlyphOf(cell);
      if (!InSetOf(glyph)) break;
      if (wanted_.cells[at + 1].character == cell.character && RepMayRepeat(caps_, glyph.bytes)) {
        break;
      }
      out_ += glyph.bytes;
    }
    MarkShown(index, at);
    if (at > index) shown_.cursor.column = static_cast<std::uint8_t>(at - row * columns_);
    return at - index;
  }

  // A key typed at a shown cursor is echoed in the pen of the text before
  // it on its row (a prompt's, or the keys typed so far): an update that
  // ends in another pen changes to that one, so that the echo costs the
  // key's bytes alone. An update that sends nothing stays empty.
  void TakePenForEcho(int row, int column) {
    if (column == 0 || out_.empty()) return;
    const TerminalPen& echo = PenOf(wanted_.cells[Index(row, column - 1)]);
    if (shown_.pen_known && shown_.pen == echo) return;
    TerminalPen result;
    SendPenChange(PenChange(echo, result), result);
  }

  void PlaceCursor() {
    const bool visible = (wanted_.shape.start & 0x20) == 0;
    if (visible || wanted_.place_hidden_cursor) {
      const int column = wanted_.cursor.column < columns_ ? wanted_.cursor.column : columns_ - 1;
      const int row = wanted_.cursor.row < rows_ ? wanted_.cursor.row : rows_ - 1;
      MoveTo(row, column);
      // The last update, before leaving, is followed by no key.
      if (visible && !wanted_.place_hidden_cursor) TakePenForEcho(row, column);
    }
    if (!shown_.visibility_known || shown_.cursor_visible != visible) {
      out_ += caps_[visible ? CapCursorNormal : CapCursorInvisible];
      shown_.visibility_known = true;
      shown_.cursor_visible = visible;
    }
  }

  ShownScreen& shown_;
  const WantedScreen& wanted_;
  const TerminalCaps& caps_;
  const int columns_;
  const int rows_;
  const std::array<TerminalPen, 256>& pens_;
  const std::array<BlankLook, 256>& blank_looks_;  // of a blank in each attribute
  const TerminalCharset& charset_;
  // The set the terminal draws in; only followed where some glyph is drawn
  // in the line-drawing set.
  enum class Set : std::uint8_t { Normal, Alternate, Unknown };
  Set set_ = Set::Normal;
  std::vector<std::uint8_t> unknown_;  // bytes, not bits: read in the inner loop
  int suffix_start_ = 0;  // where the run of equal blanks that ends the picture starts
  int clear_at_ = -1;  // where the clear of an unknown screen is still to go, or -1
  Cell clear_blank_;
  int wrap_row_ = -1;  // the row of a pending wrap, or -1
  std::string out_;
};

}  // namespace

void ForgetShownScreen(ShownScreen& shown, std::uint8_t columns, std::uint8_t rows) {
  shown = ShownScreen{};
  shown.columns = columns;
  shown.rows = rows;
}

namespace {

// The erasable blanks of wanted in the two looks (backgrounds) most cells
// want, the most common first; none where the entry lacks ed (or the
// screen has a single row).
std::vector<Cell> BlanksToClearWith(const WantedScreen& wanted, int columns, int rows,
                                    const TerminalCaps& caps) {
  std::vector<Cell> blanks;
  if (rows < 2 || !caps.Has(CapClearToEos)) return blanks;
  const std::array<TerminalPen, 256>& pens = caps.Pens();
  // Counted by background; slot 0, the default, wins a tie. The slot of
  // each attribute, or -1 where its blanks cannot be erased to.
  std::array<int, 256> slot_of;
  for (int attribute = 0; attribute < 256; ++attribute) {
    const TerminalPen& pen = pens[attribute];
    slot_of[attribute] = ErasesTo(pen, caps) ? pen.background + 1 : -1;
  }
  std::array<int, 257> counts{};
  std::array<int, 257> first{};
  const int total = columns * rows;
  for (int index = 0; index < total; ++index) {
    const Cell cell = wanted.cells[index];
    const int slot = slot_of[cell.attribute];
    if (slot < 0 || !IsBlank(cell.character)) continue;
    if (counts[slot]++ == 0) first[slot] = index;
  }
  int most = -1, next = -1;
  for (int slot = 0; slot < 257; ++slot) {
    if (counts[slot] == 0) continue;
    if (most < 0 || counts[slot] > counts[most]) {
      next = most;
      most = slot;
    } else if (next < 0 || counts[slot] > counts[next]) {
      next = slot;
    }
  }
  for (const int slot : {most, next}) {
    if (slot >= 0) blanks.push_back(wanted.cells[first[slot]]);
  }
  return blanks;
}

// Draws wanted on the unknown screen shown: erased first to the blank of
// the cheaper of the two commonest looks, else cell by cell; nullopt (and
// shown left alone) where that takes as many bytes as beat. floors as for
// Update::Run.
std::optional<std::string> Repaint(ShownScreen& shown, const WantedScreen& wanted,
                                   const TerminalCaps& caps, std::size_t beat = kNoLimit,
                                   const std::vector<std::size_t>* floors = nullptr) {
  const std::vector<Cell> blanks = BlanksToClearWith(wanted, shown.columns, shown.rows, caps);
  if (blanks.empty()) {
    ShownScreen drawn = shown;
    std::optional<std::string> bytes = Update(drawn, wanted, caps).Run(std::nullopt, beat, floors);
    if (bytes) shown = std::move(drawn);
    return bytes;
  }
  std::optional<std::string> best;
  ShownScreen best_shown;
  for (const Cell blank : blanks) {
    ShownScreen drawn = shown;
    // A later blank is taken only where it is shorter.
    std::optional<std::string> bytes =
        Update(drawn, wanted, caps).Run(blank, best ? best->size() : beat, floors);
    if (bytes) {
      best = std::move(bytes);
      best_shown = std::move(drawn);
    }
  }
  if (best) shown = std::move(best_shown);
  return best;
}

// For each row, the fewest bytes any repaint of wanted sends for the rows
// from it to the last (one more entry, 0, for none): a repaint writes every
// glyph, so each run of one glyph in one pen on a row costs its glyph's
// bytes at least where rep may repeat the glyph sent before it, and every
// cell of the run costs them where it may not.
std::vector<std::size_t> RepaintFloors(const WantedScreen& wanted, int columns, int rows,
                                       const TerminalCaps& caps) {
  const TerminalCharset& charset = caps.Charset();
  const std::array<TerminalPen, 256>& pens = caps.Pens();
  std::vector<std::size_t> floors(static_cast<std::size_t>(rows) + 1, 0);
  for (int row = rows - 1; row >= 0; --row) {
    const Cell* cells = wanted.cells + static_cast<std::ptrdiff_t>(row) * columns;
    // The bottom-right cell may be left unwritten.
    const int written = row == rows - 1 ? columns - 1 : columns;
    std::size_t floor = floors[row + 1];
    for (int column = 0; column < written; ++column) {
      const Cell cell = cells[column];
      if (IsBlank(cell.character)) continue;
      const std::string& glyph = charset.glyphs[cell.character].bytes;
      if (column == 0 || cell.character != cells[column - 1].character ||
          !(pens[cell.attribute] == pens[cells[column - 1].attribute]) ||
          !RepMayRepeat(caps, glyph)) {
        floor += glyph.size();
      }
    }
    floors[row] = floor;
  }
  return floors;
}

}  // namespace

std::string RenderUpdate(ShownScreen& shown, const WantedScreen& wanted, const TerminalCaps& caps) {
  if (!shown.cells_known) return *Repaint(shown, wanted, caps);
  // A repaint starts from an unknown screen of the same size: what shown
  // held before is not needed again.
  std::string bytes = *Update(shown, wanted, caps).Run();
  // Closing a large window can cost more than drawing the screen afresh.
  if (bytes.size() <= kRepaintWorthTrying) return bytes;
  const std::vector<std::size_t> floors = RepaintFloors(wanted, shown.columns, shown.rows, caps);
  if (floors[0] < bytes.size()) {
    ShownScreen repainted;
    ForgetShownScreen(repainted, shown.columns, shown.rows);
    // Given up as soon as it cannot be shorter.
    if (std::optional<std::string> full =
            Repaint(repainted, wanted, caps, bytes.size(), &floors)) {
      shown = std::move(repainted);
      return *std::move(full);
    }
  }
  return bytes;
}

std::string RenderNotice(const std::string& text, int columns, int rows, const TerminalCaps& caps) {
  if (columns <= 0 || rows <= 0) return "";
  // Rows past what the picture could ever have used need no erasing.
  if (rows > 255) rows = 255;
  std::string out = caps[CapExitAttributes];
  for (int row = 0; row < rows; ++row) {
    // A terminal with auto-margins may scroll on its bottom-right cell.
    const int room = row == rows - 1 && caps.wraps_at_margin ? columns - 1 : columns;
    out += caps.Expand(CapCursorAddress, row, 0);
    const int shown = row == 0 ? std::min(room, static_cast<int>(text.size())) : 0;
    out.append(text, 0, static_cast<std::size_t>(shown));
    // A full row is left alone: an erase in a pending wrap would take its
    // last glyph.
    if (shown >= room) continue;
    if (caps.Has(CapClearToEol)) {
      out += caps[CapClearToEol];
    } else if (caps.Has(CapEraseChars)) {
      out += caps.Expand(CapEraseChars, room - shown);
    } else {
      out.append(static_cast<std::size_t>(room - shown), ' ');
    }
  }
  out += caps.Expand(CapCursorAddress, rows > 1 ? 1 : 0, 0);
  out += caps[CapCursorInvisible];
  return out;
}

std::string RenderStart(const TerminalCaps& caps) {
  std::string out = caps[CapMarginsOff];
  if (caps.Charset().uses_alternate) out += caps[CapEnableAcs];
  return out;
}

std::string RenderFinish(const TerminalCaps& caps) {
  ShownScreen unknown;
  return RenderFinish(caps, unknown);
}

std::string RenderFinish(const TerminalCaps& caps, const ShownScreen& shown) {
  std::string out = caps[CapExitAttributes];
  if (!shown.visibility_known || !shown.cursor_visible) out += caps[CapCursorNormal];
  if (caps.Has(CapMarginsOff)) out += caps[CapMarginsOn];
  if (caps.Charset().uses_alternate) out += caps[CapExitAcs];
  return out;
}

namespace {

// The lowest row of shown that holds more than blanks in the start colours;
// -1 when there is none. An unknown screen may hold anything anywhere.
int LowestPictureRow(const ShownScreen& shown, const TerminalCaps& caps) {
  if (!shown.cells_known || shown.cells.size() != std::size_t{shown.columns} * shown.rows) {
    return shown.rows - 1;
  }
  const std::array<BlankLook, 256>& looks = caps.BlankLooks();
  const BlankLook empty = looks[kStartAttribute];
  for (int row = shown.rows - 1; row >= 0; --row) {
    for (int column = 0; column < shown.columns; ++column) {
      const Cell cell = shown.cells[static_cast<std::size_t>(row) * shown.columns + column];
      if (!IsBlank(cell.character) || !(looks[cell.attribute] == empty)) return row;
    }
  }
  return -1;
}

}  // namespace

std::string RenderLeave(const ShownScreen& shown, std::string_view last_words,
                        const TerminalCaps& caps) {
  const int columns = shown.columns;
  const int rows = shown.rows;
  if (columns == 0 || rows == 0) return std::string(last_words);
  int lowest = LowestPictureRow(shown, caps);
  int row = shown.cursor.row < rows ? shown.cursor.row : rows - 1;
  int column = shown.cursor.column < columns ? shown.cursor.column : columns - 1;
  bool wrap_pending = false;
  // A line feed on the bottom row moves the whole picture up.
  auto down = [&] {
    if (row + 1 < rows) {
      ++row;
    } else {
      --lowest;
    }
  };
  // Where last_words leave the cursor, as the terminal writes them with the
  // margins its entry gives.
  for (const char byte : last_words) {
    if (byte == '\r') {
      column = 0;
      wrap_pending = false;
    } else if (byte == '\n') {
      down();
    } else if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
      if (wrap_pending) {
        column = 0;
        down();
        wrap_pending = false;
      }
      if (row > lowest) lowest = row;
      if (++column < columns) continue;
      if (!caps.wraps_at_margin) {
        column = columns - 1;
      } else if (caps.wrap_waits) {
        column = columns - 1;
        wrap_pending = true;
      } else {
        column = 0;
        down();
      }
    }
  }
  std::string out(last_words);
  const int target = lowest + 1 > row ? lowest + 1 : row;
  if (target == row && column == 0 && !wrap_pending) return out;
  if (target < rows) return out + caps.Expand(CapCursorAddress, target, 0);
  // A bare line feed is the scroll forward of every terminal (ind).
  return out + caps.Expand(CapCursorAddress, rows - 1, 0) + "\n";
}
