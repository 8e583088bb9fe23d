// The lower bound of one update's bytes, computed from the terminfo entry
// alone: it shares no code with the renderer, so a fault there cannot hide
// in the bound.
//
// The model. Every cell is given its final look in reading order, each by
// the last of the operations that cover it: a glyph written at the cursor
// (the cursor steps on; with auto-margins off it stays in the last column),
// rep (one glyph and the repeat; only for a glyph sent as one printable
// ASCII byte, as terminals such as tmux repeat no other), or an erase at
// the cursor (ech of any count, el, or ed but never from the home cell),
// which fills with the pen's background where the entry has bce and with
// the default background where it has not. An erase may start inside an el or ed in force, which
// covers the cells after it again (an ech inside an ed leaves the rest of the row and the rows
// below erased); writes may cover erased cells and may rewrite cells that already look right.
// Between operations the cursor makes one move, the cheapest of cup, home, and a vertical part
// (vpa, cuu/cud, any number of cuu1/cud1) with a horizontal one (hpa, cuf/cub, any number of
// cuf1/cub1, cr and a forward move). Pen changes are setaf, setab, bold,
// blink and rev, with sgr0 first where an attribute or a default colour must
// come back. At the end the cursor moves to its place and civis or cnorm
// follows where the visibility changes. A cell a terminal that wraps at once
// would scroll on (the bottom-right one) is never written. A glyph of the
// line-drawing set is written in that set and every other glyph in the
// normal one: smacs and rmacs switch, and so does sgr0 where it holds rmacs
// (elsewhere the set after it may be either). A pending wrap counts as the
// last column.
//
// The search is a dynamic programme over the cell boundaries in reading
// order; a state holds the pen, the set, the erases still covering the cells ahead
// (the inner one's look and, for ech, its count so far, charged when it
// ends, and the el or ed it lies in), whether the cursor was left in the
// last column of the row before, and whether it has just been moved (and
// must write or erase before moving again). A move is a jump from the cursor
// over cells that already look right (or that the erase in force shows
// right) to any later cell. Rewriting cells that already look right costs at
// least a byte each, so a run of rewrites that costs as much as the longest
// cup is never better than a move and is cut off; an erase is tried only
// where a cell it would show right differs.
//
// Over a whole run the search is made once per update, from every state
// (cursor, pen, set) the update before may have ended in, each with the
// fewest bytes that reached it; between updates the terminal shows the
// picture wanted, whatever drew it. A state dearer than the cheapest by
// more than the longest cup, the widest pen change and a set switch is
// dropped: from the cheapest, those bytes stand the terminal in it.
#include "lower_bound.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/terminal_charset.h"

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
  bool reset = false;  // sgr0 was sent on the way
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
    out.push_back({true, to, state.cost + cost, reset});
  };
  for (const bool reset : {true, false}) {
    if (!reset && !state.known) continue;
    add(pen, reset, false);
    if (blank && !target.reverse) add(pen, reset, true);
  }
}

using Cost = std::uint32_t;
constexpr Cost kInfinite = 1u << 30;

Cost AsCost(std::size_t bytes) { return bytes == kNone ? kInfinite : static_cast<Cost>(bytes); }

// No blank look: the cell is a glyph, or a blank in reverse video, which no
// erase leaves.
constexpr int kNoLook = INT_MIN;

class BoundSearch {
 public:
  BoundSearch(const ShownScreen& before, const Cell* wanted, const TerminalCaps& caps)
      : before_(before),
        wanted_(wanted),
        caps_(caps),
        columns_(before.columns),
        rows_(before.rows),
        total_(columns_ * rows_) {
    for (int attribute = 0; attribute < 256; ++attribute) {
      attribute_pens_[attribute] = PenForAttribute(static_cast<std::uint8_t>(attribute), caps);
    }
    const bool margins_off = !caps.wraps_at_margin || caps.Has(CapMarginsOff);
    bottom_right_scrolls_ = !margins_off && !caps.wrap_waits;
    stays_in_last_column_ = margins_off || caps.wrap_waits;
    uses_alternate_ = caps.Charset().uses_alternate;
    if (uses_alternate_) {
      enter_set_ = AsCost(CapCost(caps, CapEnterAcs));
      exit_set_ = AsCost(CapCost(caps, CapExitAcs));
      const std::string& reset = caps[CapExitAttributes];
      reset_leaves_normal_ = reset.find(caps[CapExitAcs]) != std::string::npos;
    }
    LearnCells();
    LearnCosts();
  }

  std::size_t ChangedCells() const { return changed_cells_; }

  // Runs the search from each of starts (where the terminal may stand, and
  // what getting it there cost), then Finals() holds where it may stand
  // once wanted is shown with the cursor at cursor (when place_cursor),
  // before the visibility change.
  void Run(CellPosition cursor, bool place_cursor, const std::vector<RunState>& starts) {
    finals_.clear();
    if (total_ == 0) {
      finals_ = starts;
      return;
    }
    const int row = cursor.row < rows_ ? cursor.row : rows_ - 1;
    const int column = cursor.column < columns_ ? cursor.column : columns_ - 1;
    final_cursor_ = place_cursor ? row * columns_ + column : -1;
    states_.assign(total_ + 1, {});
    for (const RunState& start : starts) {
      const int from = start.cursor >= 0 && start.cursor < total_ ? start.cursor : -1;
      const int pen = start.pen_known ? PenCode(start.pen) : 0;
      for (int set = 0; set < 2; ++set) {
        if (start.set >= 0 ? set != start.set : set == 1 && !uses_alternate_) continue;
        Jump(0, from, pen, set, Covers{}, AsCost(start.bytes), true, true);
      }
    }
    for (int boundary = 0; boundary <= total_; ++boundary) Step(boundary);
    for (const auto& [packed, cost] : final_states_) {
      const int pen = static_cast<int>(packed & 0x7FF);
      RunState state;
      state.set = static_cast<int>(packed >> 11 & 1);
      state.cursor = static_cast<int>(packed >> 12) - 1;
      state.pen_known = pen != 0;
      if (pen != 0) state.pen = pens_[pen - 1];
      state.bytes = cost;
      finals_.push_back(state);
    }
  }

  const std::vector<RunState>& Finals() const { return finals_; }

  // The most a terminal standing anywhere with any pen needs to stand
  // elsewhere with another: a state that costs more than the cheapest by
  // this much is never the better start for what follows.
  Cost MostToStandElsewhere() const {
    if (longest_cup_ >= kInfinite || most_pen_change_ >= kInfinite) return kInfinite;
    const Cost switch_set = uses_alternate_ ? std::max(enter_set_, exit_set_) : 0;
    if (switch_set >= kInfinite) return kInfinite;
    return longest_cup_ + most_pen_change_ + switch_set;
  }

 private:
  // --- the cells ---

  const TerminalPen& PenOf(Cell cell) const { return attribute_pens_[cell.attribute]; }

  bool Differs(int index) const {
    if (!before_.cells_known) return true;
    const Cell shown = before_.cells[index];
    const Cell want = wanted_[index];
    if (shown == want) return false;
    if (IsBlank(shown.character) && IsBlank(want.character)) {
      return !(LookOfBlank(PenOf(shown)) == LookOfBlank(PenOf(want)));
    }
    return shown.character != want.character || !(PenOf(shown) == PenOf(want));
  }

  void LearnCells() {
    skip_.assign(total_, false);
    erased_look_.assign(total_, kNoLook);
    glyph_bytes_.assign(total_, 0);
    glyph_set_.assign(total_, 0);
    repeatable_.assign(total_, false);
    run_.assign(total_ + 1, 0);
    const TerminalCharset& charset = caps_.Charset();
    for (int index = 0; index < total_; ++index) {
      const bool differs = Differs(index);
      if (differs) ++changed_cells_;
      skip_[index] = !differs || ScrollsOnWrite(index);
      const Cell cell = wanted_[index];
      const TerminalPen& pen = PenOf(cell);
      if (IsBlank(cell.character) && !pen.reverse) {
        erased_look_[index] = pen.background;
        if (!caps_.erase_fills_background && pen.background >= 0) erased_look_[index] = kNoLook;
      }
      const std::string& glyph = charset.glyphs[cell.character].bytes;
      glyph_bytes_[index] = static_cast<Cost>(glyph.size());
      glyph_set_[index] = charset.glyphs[cell.character].alternate ? 1 : 0;
      repeatable_[index] = glyph.size() == 1 && static_cast<unsigned char>(glyph[0]) >= 0x20 &&
                           static_cast<unsigned char>(glyph[0]) <= 0x7E;
    }
    // The run of cells from each one that a single glyph and pen show.
    for (int index = total_ - 1; index >= 0; --index) {
      run_[index] = ScrollsOnWrite(index) ? 0 : 1;
      if (run_[index] == 0 || (index + 1) % columns_ == 0) continue;
      const Cell cell = wanted_[index];
      const Cell next = wanted_[index + 1];
      const bool same =
          IsBlank(cell.character)
              ? IsBlank(next.character) && LookOfBlank(PenOf(cell)) == LookOfBlank(PenOf(next))
              : next.character == cell.character && PenOf(next) == PenOf(cell);
      if (same && run_[index + 1] > 0) run_[index] = run_[index + 1] + 1;
    }
    // The looks an erase may leave that some differing cell wants, and for
    // each the next such cell from every cell on.
    for (int index = 0; index < total_; ++index) {
      const int look = erased_look_[index];
      if (skip_[index] || look == kNoLook) continue;
      if (std::find(looks_.begin(), looks_.end(), look) == looks_.end()) looks_.push_back(look);
    }
    next_wanting_.assign(looks_.size(), std::vector<int>(total_ + 1, total_));
    for (std::size_t look = 0; look < looks_.size(); ++look) {
      for (int index = total_ - 1; index >= 0; --index) {
        next_wanting_[look][index] = !skip_[index] && erased_look_[index] == looks_[look]
                                         ? index
                                         : next_wanting_[look][index + 1];
      }
    }
    not_look_.assign(looks_.size(), std::vector<int>(total_ + 1, total_));
    for (std::size_t look = 0; look < looks_.size(); ++look) {
      for (int index = total_ - 1; index >= 0; --index) {
        const bool shows = ScrollsOnWrite(index) || erased_look_[index] == looks_[look];
        not_look_[look][index] = shows ? not_look_[look][index + 1] : index;
      }
    }
    next_needed_.assign(total_ + 1, total_);
    for (int index = total_ - 1; index >= 0; --index) {
      next_needed_[index] = skip_[index] ? next_needed_[index + 1] : index;
    }
  }

  bool ScrollsOnWrite(int index) const { return bottom_right_scrolls_ && index == total_ - 1; }

  void LearnCosts() {
    cup_.assign(total_, kInfinite);
    longest_cup_ = 0;
    for (int row = 0; row < rows_; ++row) {
      for (int column = 0; column < columns_; ++column) {
        const Cost cost = AsCost(CapCost(caps_, CapCursorAddress, row, column));
        cup_[row * columns_ + column] = cost;
        longest_cup_ = std::max(longest_cup_, cost);
      }
    }
    home_ = AsCost(CapCost(caps_, CapCursorHome));
    vertical_.assign(rows_ * rows_, 0);
    for (int from = 0; from < rows_; ++from) {
      for (int to = 0; to < rows_; ++to)
        vertical_[from * rows_ + to] = AsCost(Vertical(from, to, caps_));
    }
    horizontal_.assign(columns_ * columns_, 0);
    for (int from = 0; from < columns_; ++from) {
      for (int to = 0; to < columns_; ++to) {
        horizontal_[from * columns_ + to] = AsCost(Horizontal(from, to, caps_));
      }
    }
    // Where some cell cannot be reached by cup, no run of rewrites is cut off.
    if (longest_cup_ >= kInfinite || longest_cup_ > kMostRewriteBytes) longest_cup_ = kInfinite;
    // ech of k cells for k below kEchCap, and the cheapest of kEchCap or more.
    ech_end_.assign(kEchCap + 1, kInfinite);
    if (caps_.Has(CapEraseChars)) {
      for (int count = 1; count <= std::min(columns_, 255); ++count) {
        const int slot = std::min(count, kEchCap);
        ech_end_[slot] = std::min(ech_end_[slot], AsCost(CapCost(caps_, CapEraseChars, count)));
      }
    }
    el_ = AsCost(CapCost(caps_, CapClearToEol));
    ed_ = AsCost(CapCost(caps_, CapClearToEos));
    repeat_.assign(columns_ + 1, kInfinite);
    if (caps_.Has(CapRepeatChar)) {
      const std::string& probe = caps_.Expand(CapRepeatChar, 'A', 2);
      if (!probe.empty() && probe[0] == 'A' && probe.find('A', 1) == std::string::npos) {
        for (int count = 2; count <= std::min(columns_, 255); ++count) {
          repeat_[count] = AsCost(CapCost(caps_, CapRepeatChar, 'A', count)) - 1;
        }
      }
    }
    // sgr0 and every attribute and colour: the most any pen change costs.
    Cost widest_foreground = 0, widest_background = 0;
    for (int colour = 0; colour < std::min(caps_.colours, 256); ++colour) {
      widest_foreground =
          std::max(widest_foreground, AsCost(CapCost(caps_, CapForeground, colour)));
      widest_background =
          std::max(widest_background, AsCost(CapCost(caps_, CapBackground, colour)));
    }
    most_pen_change_ = AsCost(caps_[CapExitAttributes].size() + caps_[CapBold].size() +
                              caps_[CapBlink].size() + caps_[CapReverse].size()) +
                       widest_foreground + widest_background;
    useful_erase_.assign(total_, false);
    const bool row_erase = ech_end_[1] < kInfinite || el_ < kInfinite;
    for (int index = 0; index < total_; ++index) {
      const int row_end = (index / columns_ + 1) * columns_;
      for (std::size_t look = 0; look < looks_.size(); ++look) {
        const int wanting = next_wanting_[look][index];
        if ((row_erase && wanting < row_end) ||
            (ed_ < kInfinite && index != 0 && wanting < total_)) {
          useful_erase_[index] = true;
        }
      }
    }
  }

  Cost Move(int from, int to) const {
    if (from == to) return 0;
    Cost best = cup_[to];
    if (to == 0) best = std::min(best, home_);
    if (from >= 0) {
      const Cost across = horizontal_[(from % columns_) * columns_ + to % columns_];
      const Cost down = vertical_[(from / columns_) * rows_ + to / columns_];
      best = std::min(best, across + down);
    }
    return best;
  }

  bool PenShowsCell(int pen, int index) const {
    if (pen == 0) return false;
    const TerminalPen& held = pens_[pen - 1];
    const Cell cell = wanted_[index];
    if (IsBlank(cell.character)) return LookOfBlank(held) == LookOfBlank(PenOf(cell));
    return held == PenOf(cell);
  }

  // The cheapest ways to each column of row by rewriting its cells in pen,
  // from column (after cr where column is -1); right(index) says whether a
  // cell looks right at the time.
  template <typename Right>
  void RewritesAcross(int row, int column, int pen, int set, Right right,
                      std::vector<Cost>& across) const {
    across.assign(columns_ + 1, kInfinite);
    if (pen == 0) return;
    auto along = [&](int start, Cost sum) {
      across[start] = std::min(across[start], sum);
      for (int at = start; at < columns_; ++at) {
        const int index = row * columns_ + at;
        if (!right(index) || !PenShowsCell(pen, index) || glyph_set_[index] != set) break;
        sum += glyph_bytes_[index];
        across[at + 1] = std::min(across[at + 1], sum);
      }
    };
    along(column, 0);
    if (caps_.Has(CapCarriageReturn)) along(0, AsCost(caps_[CapCarriageReturn].size()));
  }

  // The move to the cursor's place at the end, when every cell looks right:
  // the horizontal part may rewrite cells of either row.
  Cost FinalMove(int from, int pen, int set) {
    if (final_cursor_ < 0) return 0;
    Cost best = Move(from, final_cursor_);
    if (from < 0 || pen == 0 || best == 0) return best;
    const std::uint64_t key = static_cast<std::uint64_t>(from) << 13 |
                              static_cast<std::uint64_t>(pen) << 1 |
                              static_cast<std::uint64_t>(set);
    auto found = final_moves_.find(key);
    if (found != final_moves_.end()) return found->second;
    const int from_row = from / columns_, to_row = final_cursor_ / columns_;
    const int to_column = final_cursor_ % columns_;
    const Cost down = vertical_[from_row * rows_ + to_row];
    auto right = [](int) { return true; };
    RewritesAcross(from_row, from % columns_, pen, set, right, scratch_);
    best = std::min(best, scratch_[to_column] + down);
    RewritesAcross(to_row, from % columns_, pen, set, right, scratch_);
    best = std::min(best, down + scratch_[to_column]);
    final_moves_.emplace(key, best);
    return best;
  }

  // --- pens ---

  int PenCode(const TerminalPen& pen) {
    const std::uint64_t key = static_cast<std::uint64_t>(pen.foreground + 1) << 20 |
                              static_cast<std::uint64_t>(pen.background + 1) << 8 |
                              (pen.bold ? 1 : 0) | (pen.blink ? 2 : 0) | (pen.reverse ? 4 : 0);
    auto found = pen_codes_.find(key);
    if (found != pen_codes_.end()) return found->second;
    pens_.push_back(pen);
    const int code = static_cast<int>(pens_.size());  // 0 is the unknown pen
    pen_codes_.emplace(key, code);
    return code;
  }

  struct PenOption {
    int pen;
    Cost cost;
    bool reset;  // by sgr0, which may leave the line-drawing set too
  };
  using PenOptions = std::vector<PenOption>;

  // The sets the terminal may draw in after a pen change from set (0 the
  // normal one, 1 the line-drawing one): sgr0 leaves the line-drawing set
  // where it holds rmacs; elsewhere it may or may not, and either is allowed.
  int SetsAfter(int set, bool reset, int sets[2]) const {
    if (!reset || !uses_alternate_) {
      sets[0] = set;
      return 1;
    }
    sets[0] = 0;
    if (reset_leaves_normal_) return 1;
    sets[1] = 1;
    return 2;
  }

  // The pens a cell can be written in from pen code, with their SGR bytes.
  const PenOptions& WritePens(int pen, Cell cell) {
    const bool blank = IsBlank(cell.character);
    const std::uint64_t key = static_cast<std::uint64_t>(pen) << 9 | cell.attribute << 1 | blank;
    auto found = write_pens_.find(key);
    if (found != write_pens_.end()) return found->second;
    std::vector<PenState> reached;
    const PenState from{pen != 0, pen != 0 ? pens_[pen - 1] : TerminalPen{}, 0};
    AddPenChanges(from, PenOf(cell), blank, reached, caps_);
    PenOptions options;
    for (const PenState& state : reached)
      options.push_back({PenCode(state.pen), AsCost(state.cost), state.reset});
    return write_pens_.emplace(key, std::move(options)).first->second;
  }

  // The pens an erase leaving look can be made in from pen code.
  const PenOptions& ErasePens(int pen, int look) {
    const std::uint64_t key = static_cast<std::uint64_t>(pen) << 10 | (look + 1);
    auto found = erase_pens_.find(key);
    if (found != erase_pens_.end()) return found->second;
    PenOptions options;
    if (!caps_.erase_fills_background) {
      options.push_back({pen, 0, false});  // the default background, whatever the pen
    } else {
      const bool known = pen != 0;
      const TerminalPen current = known ? pens_[pen - 1] : TerminalPen{};
      if (known && !current.reverse) {
        if (current.background == look) {
          options.push_back({pen, 0, false});
        } else if (look >= 0) {
          TerminalPen changed = current;
          changed.background = look;
          options.push_back({PenCode(changed), AsCost(CapCost(caps_, CapBackground, look)), false});
        }
      }
      TerminalPen plain;
      plain.background = look;
      Cost cost = AsCost(caps_[CapExitAttributes].size());
      if (look >= 0) cost += AsCost(CapCost(caps_, CapBackground, look));
      options.push_back({PenCode(plain), cost, true});
    }
    return erase_pens_.emplace(key, std::move(options)).first->second;
  }

  // --- states ---

  // Covers: 0 none, else 1 + look * kCoverKinds + kind; kinds 0 to kEchCap
  // are ech with that many cells covered so far, then el, then ed. An erase
  // may start inside an el or ed in force (the outer cover), which covers
  // again once the inner one ends short of it.
  static constexpr int kEchCap = 10;
  static constexpr int kEl = kEchCap + 1;
  static constexpr int kEd = kEchCap + 2;
  static constexpr int kCoverKinds = kEchCap + 3;
  static constexpr Cost kMostRewriteBytes = 31;

  static int CoverKind(int cover) { return (cover - 1) % kCoverKinds; }
  static int CoverLook(int cover) { return (cover - 1) / kCoverKinds; }
  static int MakeCover(int look, int kind) { return 1 + look * kCoverKinds + kind; }
  static bool IsEch(int cover) { return cover != 0 && CoverKind(cover) <= kEchCap; }

  bool CoverShows(int cover, int index) const {
    return ScrollsOnWrite(index) || erased_look_[index] == looks_[CoverLook(cover)];
  }

  bool Skippable(int cover, int index) const {
    return cover == 0 ? skip_[index] : CoverShows(cover, index);
  }

  // The cover once the cell at index is behind: ech and el end with the row.
  int Advance(int cover, int index) const {
    if (cover == 0) return 0;
    const int kind = CoverKind(cover);
    if (kind <= kEl && (index + 1) % columns_ == 0) return 0;
    if (kind < kEchCap) return cover + 1;
    return cover;
  }

  // The erases in force: the inner cover, and the outer one it lies in.
  struct Covers {
    int cover = 0;
    int outer = 0;
    bool operator==(const Covers&) const = default;
  };

  // The covers once the cell at index is behind; charge gets what ends
  // there (an ech that ends with its row).
  Covers AdvanceCovers(Covers covers, int index, Cost& charge) const {
    const int outer = Advance(covers.outer, index);
    const int cover = Advance(covers.cover, index);
    if (covers.cover != 0 && cover == 0) {
      if (IsEch(covers.cover)) charge += ech_end_[std::min(CoverKind(covers.cover) + 1, kEchCap)];
      return {outer, 0};
    }
    return {cover, outer};
  }

  struct Key {
    int pen;
    int set;  // 0 the normal set, 1 the line-drawing one
    Covers covers;
    Cost rewritten;  // bytes of rewrites since the cursor last moved or did work
    bool at_end;     // the cursor stays in the last column of the row before
    bool landed;     // moved here: must write or erase before moving again
  };

  static std::uint64_t Pack(const Key& key) {
    return static_cast<std::uint64_t>(key.pen) |
           static_cast<std::uint64_t>(key.covers.cover) << 11 |
           static_cast<std::uint64_t>(std::min<Cost>(key.rewritten, kMostRewriteBytes)) << 22 |
           static_cast<std::uint64_t>(key.at_end) << 27 |
           static_cast<std::uint64_t>(key.landed) << 28 |
           static_cast<std::uint64_t>(key.covers.outer) << 29 |
           static_cast<std::uint64_t>(key.set) << 40;
  }

  static Key Unpack(std::uint64_t packed) {
    return {static_cast<int>(packed & 0x7FF),
            static_cast<int>(packed >> 40 & 1),
            {static_cast<int>(packed >> 11 & 0x7FF), static_cast<int>(packed >> 29 & 0x7FF)},
            static_cast<Cost>(packed >> 22 & 0x1F),
            (packed >> 27 & 1) != 0,
            (packed >> 28 & 1) != 0};
  }

  void Add(int boundary, const Key& key, Cost cost) {
    if (cost >= kInfinite) return;
    auto [slot, made] = states_[boundary].try_emplace(Pack(key), cost);
    if (!made && cost < slot->second) slot->second = cost;
  }

  // One way through a jump: the covers in force and what was spent on the
  // way beyond the jump's start (an ech ended).
  struct Thread {
    Covers covers;
    Cost extra;
  };

  static void AddThread(std::vector<Thread>& threads, const Thread& thread) {
    if (thread.extra >= kInfinite) return;
    for (Thread& other : threads) {
      if (other.covers == thread.covers) {
        other.extra = std::min(other.extra, thread.extra);
        return;
      }
    }
    threads.push_back(thread);
  }

  // Skips from boundary j, the cursor at from (-1: unknown), over cells that
  // look right, and lands the cursor on later cells that can be reached so
  // (where land is set), or ends the update at the last boundary. An ech in
  // force may end at any boundary on the way. first: the update's start,
  // where the cell under the cursor is reached without a move. A landing is
  // made only where something can follow it: on the row of the next cell
  // that must be written, on the cursor's last row, or where an erase helps.
  void Jump(int j, int from, int pen, int set, Covers start, Cost base, bool land, bool first) {
    std::vector<Thread> threads{{start, 0}};
    std::vector<Thread> next;
    // The horizontal part of a move may rewrite cells of the cursor's row.
    int from_row = -1;
    if (land && from >= 0 && pen != 0) {
      from_row = from / columns_;
      auto right = [&](int index) {
        return index < j || skip_[index] || (start.cover != 0 && CoverShows(start.cover, index));
      };
      RewritesAcross(from_row, from % columns_, pen, set, right, across_);
    }
    const int final_row = final_cursor_ >= 0 ? final_cursor_ / columns_ : -1;
    for (int p = j;; ++p) {
      // An ech in force may end here; what it lay in covers again.
      for (std::size_t t = 0, n = threads.size(); t < n; ++t) {
        const Covers covers = threads[t].covers;
        if (IsEch(covers.cover) && CoverKind(covers.cover) >= 1) {
          AddThread(threads,
                    {{covers.outer, 0}, threads[t].extra + ech_end_[CoverKind(covers.cover)]});
        }
      }
      if (p == total_) {
        for (const Thread& thread : threads) {
          if (IsEch(thread.covers.cover)) continue;
          AddFinal(final_cursor_ >= 0 ? final_cursor_ : from, pen, set,
                   base + thread.extra + FinalMove(from, pen, set));
        }
        return;
      }
      if (land && (p != from || first)) {
        const int row = p / columns_;
        Cost move = kInfinite;
        for (const Thread& thread : threads) {
          const int cover = thread.covers.cover;
          const bool lands = row == final_row ||
                             (cover != 0 ? row == OnCoverEnd(cover, p) / columns_
                                         : useful_erase_[p] || row == next_needed_[p] / columns_);
          if (!lands) continue;
          if (move == kInfinite) {
            move = Move(from, p);
            if (from_row >= 0) {
              move = std::min(move, across_[p % columns_] + vertical_[from_row * rows_ + row]);
            }
          }
          Add(p, {pen, set, thread.covers, 0, false, p != from}, base + thread.extra + move);
        }
      }
      // Under ed alone, nothing lands before the row where it stops showing
      // cells right or the cursor's last row.
      if (threads.size() == 1 && threads[0].covers.outer == 0 &&
          CoverKind(threads[0].covers.cover) == kEd && threads[0].covers.cover != 0) {
        const int cover = threads[0].covers.cover;
        const int end = not_look_[CoverLook(cover)][p];
        int skip_to = end / columns_ * columns_;
        if (final_row >= 0 && final_row * columns_ > p) {
          skip_to = std::min(skip_to, final_row * columns_);
        }
        if (skip_to > p + 1) {
          p = skip_to - 1;
          continue;
        }
      }
      next.clear();
      for (const Thread& thread : threads) {
        if (!Skippable(thread.covers.cover, p)) continue;
        Cost extra = thread.extra;
        const Covers covers = AdvanceCovers(thread.covers, p, extra);
        AddThread(next, {covers, extra});
      }
      threads.swap(next);
      if (threads.empty()) return;
    }
  }

  // Where the cursor stands and the pen in use when wanted is shown.
  void AddFinal(int cursor, int pen, int set, Cost cost) {
    if (cost >= kInfinite) return;
    const std::uint64_t key = static_cast<std::uint64_t>(cursor + 1) << 12 |
                              static_cast<std::uint64_t>(set) << 11 |
                              static_cast<std::uint64_t>(pen);
    auto [slot, made] = final_states_.try_emplace(key, cost);
    if (!made && cost < slot->second) slot->second = cost;
  }

  // The first cell from index on that cover cannot show right (an el ends
  // with its row).
  int OnCoverEnd(int cover, int index) const {
    const int end = not_look_[CoverLook(cover)][index];
    if (CoverKind(cover) == kEl) return std::min(end, (index / columns_ + 1) * columns_);
    return end;
  }

  // Drops the states that another at the same boundary, with the cursor in
  // the same place and the same erases in force, reaches for less than a pen
  // change would cost it to become them (a state that has just moved is
  // beaten even by one that has not).
  void DropBeaten(std::unordered_map<std::uint64_t, Cost>& here) {
    std::unordered_map<std::uint64_t, std::pair<Cost, Cost>> best;  // free, any
    auto place = [](const Key& key) {
      return static_cast<std::uint64_t>(key.covers.cover) << 1 |
             static_cast<std::uint64_t>(key.covers.outer) << 12 |
             static_cast<std::uint64_t>(key.set) << 23 | static_cast<std::uint64_t>(key.at_end);
    };
    for (const auto& [packed, cost] : here) {
      const Key key = Unpack(packed);
      auto [slot, made] = best.try_emplace(place(key), kInfinite, kInfinite);
      if (!key.landed) slot->second.first = std::min(slot->second.first, cost);
      slot->second.second = std::min(slot->second.second, cost);
    }
    for (auto state = here.begin(); state != here.end();) {
      const Key key = Unpack(state->first);
      const auto& [free, any] = best[place(key)];
      const Cost beaten = std::min(free, key.landed ? any : kInfinite);
      if (beaten < kInfinite && beaten + most_pen_change_ < state->second) {
        state = here.erase(state);
      } else {
        ++state;
      }
    }
  }

  void Step(int boundary) {
    auto& here = states_[boundary];
    if (here.empty()) return;
    DropBeaten(here);
    std::vector<std::pair<std::uint64_t, Cost>> snapshot(here.begin(), here.end());
    // A cursor left in the last column can only move on.
    for (const auto& [packed, cost] : snapshot) {
      const Key key = Unpack(packed);
      if (key.at_end) Jump(boundary, boundary - 1, key.pen, key.set, key.covers, cost, true, false);
    }
    if (boundary == total_) {
      for (const auto& [packed, cost] : here) {
        const Key key = Unpack(packed);
        if (!key.at_end) {
          Jump(boundary, boundary - 1, key.pen, key.set, key.covers, cost, false, false);
        }
      }
      return;
    }
    // An ech in force ends here; what it lay in covers again.
    snapshot.assign(here.begin(), here.end());
    for (const auto& [packed, cost] : snapshot) {
      Key key = Unpack(packed);
      if (key.at_end || !IsEch(key.covers.cover) || CoverKind(key.covers.cover) == 0) continue;
      const Cost end = ech_end_[CoverKind(key.covers.cover)];
      key.covers = {key.covers.outer, 0};
      Add(boundary, key, cost + end);
    }
    // An erase starts here: with none in force, or inside an el or ed. An
    // ed, or an el inside an el, takes the outer one's place.
    snapshot.assign(here.begin(), here.end());
    const int row_end = (boundary / columns_ + 1) * columns_;
    for (const auto& [packed, cost] : snapshot) {
      const Key key = Unpack(packed);
      const int in_force = key.covers.cover;
      if (key.at_end || IsEch(in_force) || key.covers.outer != 0) continue;
      for (std::size_t look = 0; look < looks_.size(); ++look) {
        const int wanting = next_wanting_[look][boundary];
        if (wanting >= total_) continue;
        const int look_index = static_cast<int>(look);
        if (in_force != 0 && CoverLook(in_force) == look_index) continue;
        const int row_outer = in_force != 0 && CoverKind(in_force) == kEd ? in_force : 0;
        for (const PenOption& option : ErasePens(key.pen, looks_[look])) {
          const int pen = option.pen;
          const Cost pen_cost = option.cost;
          int sets[2];
          for (int s = 0, n = SetsAfter(key.set, option.reset, sets); s < n; ++s) {
            const int set = sets[s];
            if (wanting < row_end) {
              Add(boundary, {pen, set, {MakeCover(look_index, 0), in_force}, 0, false, false},
                  cost + pen_cost);
              Add(boundary, {pen, set, {MakeCover(look_index, kEl), row_outer}, 0, false, false},
                  cost + pen_cost + el_);
            }
            if (boundary != 0) {
              Add(boundary, {pen, set, {MakeCover(look_index, kEd), 0}, 0, false, false},
                  cost + pen_cost + ed_);
            }
          }
        }
      }
    }
    // Writes, and moves on.
    snapshot.assign(here.begin(), here.end());
    for (const auto& [packed, cost] : snapshot) {
      const Key key = Unpack(packed);
      if (key.at_end) continue;
      Write(boundary, key, cost);
      Jump(boundary, boundary, key.pen, key.set, key.covers, cost, !key.landed, false);
    }
  }

  void Write(int boundary, const Key& key, Cost cost) {
    // A glyph rep may not repeat is written cell by cell.
    const int most = repeatable_[boundary] ? run_[boundary] : std::min(run_[boundary], 1);
    if (most == 0) return;
    const Cell cell = wanted_[boundary];
    const bool ech = IsEch(key.covers.cover);
    const int glyph_set = glyph_set_[boundary];
    for (const PenOption& option : WritePens(key.pen, cell)) {
      const int pen = option.pen;
      // The pen change, and the switch to the glyph's set after it.
      Cost pen_cost = kInfinite;
      int sets[2];
      for (int s = 0, n = SetsAfter(key.set, option.reset, sets); s < n; ++s) {
        const Cost change = sets[s] == glyph_set ? 0 : glyph_set == 1 ? enter_set_ : exit_set_;
        pen_cost = std::min(pen_cost, option.cost + change);
      }
      if (pen_cost >= kInfinite) continue;
      Covers covers = key.covers;
      Cost ended_with_row = 0;        // an ech ending with its row is charged below
      int ended = key.covers.outer;   // the cover in force where the ech ends first
      bool needed = false;            // some cell written did not look right
      bool needed_uncovered = false;  // the same where the ech in force ends first
      Cost cheapest_end = ech && CoverKind(key.covers.cover) > 0
                              ? ech_end_[CoverKind(key.covers.cover)]
                              : kInfinite;
      for (int count = 1; count <= most; ++count) {
        const int index = boundary + count - 1;
        needed = needed || !Skippable(covers.cover, index);
        needed_uncovered = needed_uncovered || !Skippable(ended, index);
        const bool row_ends = (index + 1) % columns_ == 0;
        if (ech && IsEch(covers.cover)) {
          cheapest_end =
              std::min(cheapest_end, ech_end_[std::min(CoverKind(covers.cover) + 1, kEchCap)]);
        }
        covers = AdvanceCovers(covers, index, ended_with_row);
        ended = Advance(ended, index);
        const Cost bytes =
            count == 1 ? glyph_bytes_[boundary] : glyph_bytes_[boundary] + repeat_[count];
        if (bytes >= kInfinite) continue;
        const int next = boundary + count;
        const bool at_end = next % columns_ == 0 && stays_in_last_column_;
        const Cost spent = pen_cost + bytes;
        auto add = [&](Covers new_covers, bool work, Cost extra) {
          const Cost rewritten = work ? 0 : key.rewritten + spent;
          if (!work && rewritten >= longest_cup_) return;
          Add(next, {pen, glyph_set, new_covers, rewritten, at_end, key.landed && !work},
              cost + spent + extra);
        };
        if (!(ech && row_ends)) add(covers, needed, 0);
        if (ech) add({ended, 0}, needed || needed_uncovered, cheapest_end);
      }
    }
  }

  const ShownScreen& before_;
  const Cell* wanted_;
  const TerminalCaps& caps_;
  const int columns_;
  const int rows_;
  const int total_;
  TerminalPen attribute_pens_[256];
  bool bottom_right_scrolls_ = false;
  bool stays_in_last_column_ = true;
  std::size_t changed_cells_ = 0;
  std::vector<bool> skip_;
  std::vector<int> erased_look_;
  std::vector<Cost> glyph_bytes_;
  std::vector<int> glyph_set_;  // 1 where the glyph is drawn in the line-drawing set
  bool uses_alternate_ = false;
  Cost enter_set_ = kInfinite;        // smacs
  Cost exit_set_ = kInfinite;         // rmacs
  bool reset_leaves_normal_ = false;  // sgr0 holds rmacs
  std::vector<bool> repeatable_;      // the glyph is one printable ASCII byte, which rep may repeat
  std::vector<int> run_;
  std::vector<int> looks_;
  std::vector<std::vector<int>> next_wanting_;
  std::vector<std::vector<int>> not_look_;  // per look: the next cell it does not show right
  std::vector<int> next_needed_;            // the next cell that does not look right
  std::vector<bool> useful_erase_;          // some erase from the cell would show a cell right
  std::vector<Cost> cup_;
  Cost longest_cup_ = 0;
  Cost most_pen_change_ = kInfinite;
  Cost home_ = kInfinite;
  std::vector<Cost> vertical_;
  std::vector<Cost> horizontal_;
  std::vector<Cost> ech_end_;
  Cost el_ = kInfinite;
  Cost ed_ = kInfinite;
  std::vector<Cost> repeat_;
  std::vector<TerminalPen> pens_;
  std::unordered_map<std::uint64_t, int> pen_codes_;
  std::unordered_map<std::uint64_t, PenOptions> write_pens_;
  std::unordered_map<std::uint64_t, PenOptions> erase_pens_;
  std::unordered_map<std::uint64_t, Cost> final_moves_;
  std::vector<Cost> across_;
  std::vector<Cost> scratch_;
  std::vector<std::unordered_map<std::uint64_t, Cost>> states_;
  int final_cursor_ = -1;
  std::unordered_map<std::uint64_t, Cost> final_states_;
  std::vector<RunState> finals_;
};

}  // namespace

namespace {

// civis or cnorm where the visibility changes.
std::size_t VisibilityBytes(const ShownScreen& before, bool cursor_visible,
                            const TerminalCaps& caps) {
  if (before.visibility_known && before.cursor_visible == cursor_visible) return 0;
  return caps[cursor_visible ? CapCursorNormal : CapCursorInvisible].size();
}

std::size_t Cheapest(const std::vector<RunState>& states) {
  std::size_t cheapest = kNone;
  for (const RunState& state : states) cheapest = std::min(cheapest, state.bytes);
  return cheapest;
}

}  // namespace

std::vector<RunState> StartsOf(const ShownScreen& before) {
  RunState start;
  if (before.cursor_known && before.cursor.row < before.rows &&
      before.cursor.column < before.columns) {
    start.cursor = before.cursor.row * before.columns + before.cursor.column;
  }
  start.pen_known = before.pen_known;
  start.pen = before.pen;
  return {start};
}

std::vector<RunState> NextRunStates(const ShownScreen& before, const std::vector<RunState>& starts,
                                    const RunUpdate& update, const TerminalCaps& caps) {
  BoundSearch search(before, update.wanted, caps);
  search.Run(update.cursor, update.place_cursor, starts);
  std::vector<RunState> finals = search.Finals();
  const std::size_t visibility = VisibilityBytes(before, update.cursor_visible, caps);
  for (RunState& state : finals) state.bytes += visibility;
  // A state that costs more than the cheapest by what it takes to stand
  // anywhere else is never the better start.
  const std::size_t cheapest = Cheapest(finals);
  const Cost slack = search.MostToStandElsewhere();
  if (cheapest != kNone && slack < kInfinite) {
    std::erase_if(finals, [&](const RunState& state) { return state.bytes > cheapest + slack; });
  }
  return finals;
}

UpdateBound LowerBound(const ShownScreen& before, const Cell* wanted, CellPosition cursor,
                       bool cursor_visible, bool place_cursor, const TerminalCaps& caps) {
  UpdateBound bound;
  {
    BoundSearch search(before, wanted, caps);
    bound.changed_cells = search.ChangedCells();
  }
  const std::size_t bytes = Cheapest(NextRunStates(
      before, StartsOf(before), {wanted, cursor, cursor_visible, place_cursor}, caps));
  bound.bytes = bytes == kNone ? 0 : bytes;
  return bound;
}

RunBound WholeRunBound(const ShownScreen& start, const std::vector<RunUpdate>& updates,
                       const TerminalCaps& caps) {
  RunBound bound;
  ShownScreen before = start;
  std::vector<RunState> states = StartsOf(start);
  std::size_t so_far = 0;
  for (const RunUpdate& update : updates) {
    if (update.screen_forgotten) before.cells_known = false;
    states = NextRunStates(before, states, update, caps);
    const std::size_t cheapest = Cheapest(states);
    if (cheapest == kNone) {
      bound.updates.push_back(0);
      break;
    }
    bound.updates.push_back(cheapest - so_far);
    so_far = cheapest;
    // Every renderer leaves the terminal showing the picture wanted.
    const std::size_t cells = static_cast<std::size_t>(before.columns) * before.rows;
    before.cells.assign(update.wanted, update.wanted + cells);
    before.cells_known = true;
    before.visibility_known = true;
    before.cursor_visible = update.cursor_visible;
  }
  bound.total = so_far;
  return bound;
}
