// The renderer: compares the picture the terminal shows with the grid and
// sends only what differs. A RenderPass walks the differing cells in
// reading order and sends, for each, the choices of the pieces beside it:
// the cheapest cursor move (render_moves), pen change (render_pens) and
// erase (render_erases) that the terminfo entry advertises; a long update
// is weighed against a repaint of an erased screen. Owns no state of its
// own.
#include "platform/terminal_render.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "platform/render_erases.h"
#include "platform/render_moves.h"
#include "platform/render_pens.h"
#include "platform/render_state.h"
#include "platform/terminal_charset.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(27);

namespace {

// Updates longer than this are compared with a full repaint (where the
// glyphs of the picture alone do not already cost as much).
constexpr std::size_t kRepaintWorthTrying = 128;

// One update: the bytes, and the changes to shown, that bring the terminal
// from shown to wanted. The pass sends; what it sends is chosen by the
// moves, pens and erases it asks.
class RenderPass {
 public:
  RenderPass(ShownScreen& shown, const WantedScreen& wanted, const TerminalCaps& caps)
      : state_(shown, wanted, caps), shown_(shown), wanted_(wanted), caps_(caps) {}

  // clear_with: on an unknown screen, the blank to erase it to first. An
  // update that has sent as many bytes as beat is given up (nullopt): it
  // cannot be the shorter one. floors (where given): for each row, the
  // fewest bytes the rows from it to the last still cost the update, so
  // that it is given up as soon as those bytes would take it to beat.
  std::optional<std::string> Run(std::optional<Cell> clear_with = std::nullopt,
                                 std::size_t beat = kNoLimit,
                                 const std::vector<std::size_t>* floors = nullptr) {
    const int total = state_.Total();
    const int columns = state_.columns;
    if (!shown_.cells_known && clear_with) PlanClear(*clear_with);
    for (int index = state_.NextDiffering(-1); index >= 0; index = state_.NextDiffering(index)) {
      // Nothing is sent between the cells that look right, so the clear
      // goes out before the first differing cell at or after its start.
      if (state_.clear_at >= 0 && index >= state_.clear_at) SendClear();
      if (index == total - 1 && state_.BottomRightScrolls()) continue;
      if (state_.CanErase(wanted_.cells[index])) {
        if (const std::optional<EraseChoice> erase = ChooseErase(state_, index)) {
          SendErase(wanted_.cells[index], *erase);
          index = erase->end - 1;
          continue;
        }
      }
      index += WriteCells(index) - 1;
      const std::size_t below = floors != nullptr ? (*floors)[index / columns + 1] : 0;
      if (out_.size() + below >= beat) return std::nullopt;
    }
    if (state_.clear_at >= 0) SendClear();
    PlaceCursor();
    EndInNormalSet();
    if (out_.size() >= beat) return std::nullopt;
    shown_.cells_known = true;
    return std::move(out_);
  }

 private:
  // An unknown screen is erased to blank (an erasable blank of the picture)
  // with ed, and the picture drawn as a difference from that. The ed goes
  // from where the first row's trailing run of that blank starts, never
  // from the home cell (tmux copies a screen cleared from there into its
  // history): the cells before it are drawn as on an unknown screen, a
  // blank home cell included, and everything stays in reading order.
  void PlanClear(Cell blank) {
    const int total = state_.Total();
    int start = state_.columns;
    while (start > 0 && state_.SameBlank(wanted_.cells[start - 1], blank)) --start;
    state_.clear_at = std::max(start, 1);
    state_.clear_blank = blank;
    const int from = std::min(state_.clear_at, total);
    FillCells(shown_.cells.data() + from, static_cast<std::size_t>(total - from), blank);
    std::fill(state_.unknown.begin() + from, state_.unknown.begin() + total, std::uint8_t{0});
  }

  void SendClear() {
    MoveTo(state_.clear_at / state_.columns, state_.clear_at % state_.columns);
    TerminalPen erase_pen;
    SendPenChange(ErasePenChange(state_, state_.PenOf(state_.clear_blank), erase_pen), erase_pen);
    out_ += caps_[CapClearToEos];
    state_.clear_at = -1;
  }

  // Sends erase, chosen for a run of blank.
  void SendErase(Cell blank, const EraseChoice& erase) {
    MoveTo(erase.start / state_.columns, erase.start % state_.columns);
    TerminalPen erase_pen;
    SendPenChange(ErasePenChange(state_, state_.PenOf(blank), erase_pen), erase_pen);
    out_ += *erase.bytes;
    MarkShown(erase.start, erase.end);
    // The cells blanked after the run show the blank now; those that want
    // more differ, and are written again as the pass goes on.
    FillCells(shown_.cells.data() + erase.end,
              static_cast<std::size_t>(erase.blanked_end - erase.end), blank);
    if (erase.end == state_.Total()) state_.clear_at = -1;  // the clear planned is done
  }

  // smacs or rmacs where glyph is drawn in the other set (or the set is
  // not known).
  void SwitchSetFor(const TerminalGlyph& glyph) {
    if (state_.InSetOf(glyph)) return;
    out_ += caps_[glyph.alternate ? CapEnterAcs : CapExitAcs];
    state_.set = glyph.alternate ? GlyphSet::Alternate : GlyphSet::Normal;
  }

  void EndInNormalSet() {
    if (state_.charset.uses_alternate && state_.set != GlyphSet::Normal) {
      out_ += caps_[CapExitAcs];
      state_.set = GlyphSet::Normal;
    }
  }

  // Sends a pen change, after which the terminal draws in result.
  void SendPenChange(const std::string& change, const TerminalPen& result) {
    state_.set = SetAfterPenChange(state_, change);
    out_ += change;
    shown_.pen = result;
    shown_.pen_known = true;
  }

  void MoveTo(int row, int column) {
    const CellPosition to{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
    // Most cells are written where the last one left the cursor.
    if (shown_.cursor_known && shown_.cursor == to) return;
    AppendMoveTo(state_, row, column, out_);
    shown_.cursor_known = true;
    state_.wrap_row = -1;
    shown_.cursor = to;
  }

  // Where the cursor stands after a glyph at (row, column).
  void AdvanceAfterGlyph(int row, int column) {
    if (column + 1 < state_.columns) {
      shown_.cursor = {static_cast<std::uint8_t>(column + 1), static_cast<std::uint8_t>(row)};
    } else if (state_.MarginsOff()) {
      shown_.cursor = {static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
    } else if (!caps_.wrap_waits && row + 1 < state_.rows) {
      shown_.cursor = {0, static_cast<std::uint8_t>(row + 1)};
    } else {
      // A pending wrap: only an absolute move or a carriage return is safe
      // from here.
      shown_.cursor_known = false;
      if (caps_.wrap_waits) state_.wrap_row = row;
    }
  }

  void MarkShown(int first, int end) {
    if (end <= first) return;
    const auto count = static_cast<std::size_t>(end - first);
    std::memcpy(shown_.cells.data() + first, wanted_.cells + first, count * sizeof(Cell));
    std::memset(state_.unknown.data() + first, 0, count);
  }

  // The cells from index on that WriteCells sends as one glyph and rep:
  // the following equal ones in the pen in use, short of the trailing ones
  // that already look right; 1 where rep may not repeat the glyph.
  int RepeatableRun(int index, const std::string& glyph) const {
    const int columns = state_.columns;
    const int row = index / columns;
    const int column = index % columns;
    const Cell cell = wanted_.cells[index];
    int count = 1;
    if (!RepMayRepeat(caps_, glyph)) return count;
    int last = columns - 1;
    if (row == state_.rows - 1 && state_.BottomRightScrolls()) --last;
    while (column + count <= last) {
      const Cell next = wanted_.cells[state_.Index(row, column + count)];
      if (next.character != cell.character || !state_.PenShows(shown_.pen, next)) break;
      ++count;
    }
    // Trailing cells that already look right are not worth repeating into.
    while (count > 1 && !state_.Differs(state_.Index(row, column + count - 1))) --count;
    return count;
  }

  // Writes the cell at index, and the following equal ones through rep
  // where that is shorter; returns the cells written.
  int WriteCells(int index) {
    const int columns = state_.columns;
    const int row = index / columns;
    const int column = index % columns;
    const Cell cell = wanted_.cells[index];
    MoveTo(row, column);
    // A blank needs only the background of the pen in use.
    if (!shown_.pen_known || !state_.PenShows(shown_.pen, cell)) {
      TerminalPen changed;
      SendPenChange(WritePenChange(state_, index, changed), changed);
    }
    const TerminalGlyph& drawn = state_.GlyphOf(cell);
    SwitchSetFor(drawn);
    const std::string& glyph = drawn.bytes;
    int count = RepeatableRun(index, glyph);
    out_ += glyph;
    if (const auto after = RepeatAfter(caps_, glyph, count)) {
      out_ += *after;
    } else {
      count = 1;
    }
    MarkShown(index, index + count);
    AdvanceAfterGlyph(row, column + count - 1);
    if (count == 1 && column + 1 < columns) count += WriteFollowingGlyphs(index + 1);
    return count;
  }

  // After a glyph, the cursor on the next cell: the differing glyphs that
  // follow it in the pen and set in use, each but the row's last, are
  // written one after the other with nothing between them, as WriteCells
  // would write them one by one. A lone differing blank before another
  // differing glyph (the gap between two words, mostly) goes along where the
  // pen shows it and the erases would have it written too. Stops where a
  // glyph rep may repeat comes again (rep may do better there) and where the
  // clear of an unknown screen is still to go. Returns the cells written.
  int WriteFollowingGlyphs(int index) {
    const int columns = state_.columns;
    const int row = index / columns;
    const int row_start = row * columns;
    const int last = row_start + columns - 1;
    const int clear_at = state_.clear_at;
    int at = index;
    int pen_attribute = -1;  // one whose pen is the pen in use, once met
    for (; at < last && (clear_at < 0 || at < clear_at); ++at) {
      const Cell cell = wanted_.cells[at];
      if (!state_.Differs(at)) break;
      if (IsBlank(cell.character)) {
        // A lone blank before a differing glyph; longer runs are left to
        // the pass, which weighs their erases once.
        if (IsBlank(wanted_.cells[at + 1].character) || !state_.Differs(at + 1) ||
            (cell.attribute != pen_attribute && !state_.PenShows(shown_.pen, cell))) {
          break;
        }
        if (state_.CanErase(cell) && !LoneBlankWritten(state_, at)) break;
      } else if (cell.attribute != pen_attribute) {
        if (!(state_.PenOf(cell) == shown_.pen)) break;
        pen_attribute = cell.attribute;
      }
      const TerminalGlyph& glyph = state_.GlyphOf(cell);
      if (!state_.InSetOf(glyph)) break;
      if (wanted_.cells[at + 1].character == cell.character && RepMayRepeat(caps_, glyph.bytes)) {
        break;
      }
      for (const char byte : glyph.bytes) out_.push_back(byte);
    }
    MarkShown(index, at);
    if (at > index) shown_.cursor.column = static_cast<std::uint8_t>(at - row_start);
    return at - index;
  }

  // A key typed at a shown cursor is echoed in the pen of the text before
  // it on its row (a prompt's, or the keys typed so far): an update that
  // ends in another pen changes to that one, so that the echo costs the
  // key's bytes alone. An update that sends nothing stays empty.
  void TakePenForEcho(int row, int column) {
    if (column == 0 || out_.empty()) return;
    const TerminalPen& echo = state_.PenOf(wanted_.cells[state_.Index(row, column - 1)]);
    if (shown_.pen_known && shown_.pen == echo) return;
    TerminalPen result;
    SendPenChange(PenChange(state_, echo, result), result);
  }

  void PlaceCursor() {
    const int columns = state_.columns;
    const int rows = state_.rows;
    const bool visible = (wanted_.shape.start & 0x20) == 0;
    if (visible || wanted_.place_hidden_cursor) {
      const int column = wanted_.cursor.column < columns ? wanted_.cursor.column : columns - 1;
      const int row = wanted_.cursor.row < rows ? wanted_.cursor.row : rows - 1;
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

  RenderState state_;
  ShownScreen& shown_;
  const WantedScreen& wanted_;
  const TerminalCaps& caps_;
  std::string out_;
};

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
  // Taken a run of equal cells at a time: a picture is mostly long runs.
  for (int index = 0, end = 0; index < total; index = end) {
    const Cell cell = wanted.cells[index];
    end = RunEnd(wanted.cells, index, total);
    const int slot = slot_of[cell.attribute];
    if (slot < 0 || !IsBlank(cell.character)) continue;
    if (counts[slot] == 0) first[slot] = index;
    counts[slot] += end - index;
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

// The fewest bytes any change of the pen sends: each sends one or more of
// sgr0, the attributes the pens use, and the colours they use (in the PC
// colours, foregrounds up to 15 where there are 16 colours, backgrounds up
// to 7); 0 where one of those may be empty.
std::size_t FewestPenChangeBytes(const TerminalCaps& caps) {
  std::size_t fewest = caps[CapExitAttributes].size();
  for (const TerminalCapability cap : {CapBold, CapBlink, CapReverse}) {
    if (caps.Has(cap)) fewest = std::min(fewest, caps[cap].size());
  }
  if (caps.mode == 3) {
    for (int colour = 0; colour < (caps.colours >= 16 ? 16 : 8) && fewest > 0; ++colour) {
      fewest = std::min(fewest, caps.Expand(CapForeground, colour).size());
    }
    for (int colour = 0; colour < 8 && fewest > 0; ++colour) {
      fewest = std::min(fewest, caps.Expand(CapBackground, colour).size());
    }
  }
  return fewest;
}

// floors (RepaintFloors) with the pen changes a repaint erasing to
// clear_with (none: no clear) still sends from each row on added. On the
// rows below the one a pass is on, every glyph still differs and is written
// in reading order in its own pen, and every blank that differs from the
// clear, short of the blank suffix (which ed may erase), is erased or
// written from its own row, with a pen that shows it, before the cells
// after it. So between two glyphs written one after the other the pen
// changes where their pens differ, and twice where a blank of a look
// neither pen shows lies between them on a later row than the first (once
// where one of them shows it); after the last glyph, once more where the
// blank suffix differs, lies on a later row and looks unlike the last
// glyph's pen. Each change sends FewestPenChangeBytes at least.
std::vector<std::size_t> PassFloors(const WantedScreen& wanted, int columns, int rows,
                                    const TerminalCaps& caps,
                                    const std::vector<std::size_t>& floors,
                                    std::optional<Cell> clear_with) {
  const std::size_t change = FewestPenChangeBytes(caps);
  if (change == 0) return floors;
  const std::array<TerminalPen, 256>& pens = caps.Pens();
  const std::array<BlankLook, 256>& looks = caps.BlankLooks();
  const int total = columns * rows;
  const int suffix_start = BlankSuffixStart(wanted.cells, total, looks);
  const auto differs = [&](Cell blank) {
    return !clear_with || !(looks[blank.attribute] == looks[clear_with->attribute]);
  };
  // The changes counted for the gaps that start on each row.
  std::vector<std::size_t> changes(static_cast<std::size_t>(rows) + 1, 0);
  int last_row = -1;  // the row of the glyph before, -1 before the first
  TerminalPen last_pen;
  // The looks of differing blanks after last_row's row, before the next
  // glyph (a few are enough: any of them gives a bound).
  std::array<BlankLook, 4> between;
  int between_count = 0;
  const int end = total - 1;  // the bottom-right cell may be left unwritten
  for (int index = 0, next = 0; index < end; index = next) {
    const Cell cell = wanted.cells[index];
    next = std::min(RunEnd(wanted.cells, index, total), end);
    if (IsBlank(cell.character)) {
      if (last_row < 0 || index >= suffix_start || !differs(cell)) continue;
      // Only the part of the run on rows after the glyph's counts.
      if ((next - 1) / columns <= last_row) continue;
      const BlankLook& look = looks[cell.attribute];
      bool known = false;
      for (int i = 0; i < between_count; ++i) known = known || between[i] == look;
      if (!known && between_count < static_cast<int>(between.size()))
        between[between_count++] = look;
      continue;
    }
    const TerminalPen& pen = pens[cell.attribute];
    if (last_row >= 0) {
      std::size_t gap = last_pen == pen ? 0 : 1;
      const BlankLook before = BlankLookOf(last_pen);
      const BlankLook after = BlankLookOf(pen);
      for (int i = 0; i < between_count; ++i) {
        gap = std::max<std::size_t>(gap,
                                    (between[i] == before ? 0 : 1) + (between[i] == after ? 0 : 1));
      }
      changes[last_row] += gap;
    }
    // The run's later glyphs follow in the same pen, on the same row.
    last_row = (next - 1) / columns;
    last_pen = pen;
    between_count = 0;
  }
  // A cell of the suffix other than the bottom-right one on a later row.
  if (last_row >= 0 && suffix_start < total - 1 && (total - 2) / columns > last_row &&
      differs(wanted.cells[total - 1]) &&
      !(looks[wanted.cells[total - 1].attribute] == BlankLookOf(last_pen))) {
    ++changes[last_row];
  }
  std::vector<std::size_t> bounds = floors;
  std::size_t from_here = 0;
  for (int row = rows - 1; row >= 0; --row) {
    from_here += changes[row];
    bounds[row] += from_here * change;
  }
  return bounds;
}

// Draws wanted on the unknown screen shown: erased first to the blank of
// the cheaper of the two commonest looks, else cell by cell; nullopt (and
// shown left alone) where that takes as many bytes as beat. floors as for
// RenderPass::Run.
std::optional<std::string> Repaint(ShownScreen& shown, const WantedScreen& wanted,
                                   const TerminalCaps& caps, std::size_t beat = kNoLimit,
                                   const std::vector<std::size_t>* floors = nullptr) {
  const std::vector<Cell> blanks = BlanksToClearWith(wanted, shown.columns, shown.rows, caps);
  if (blanks.empty()) {
    ShownScreen drawn = shown;
    std::optional<std::string> bytes =
        RenderPass(drawn, wanted, caps).Run(std::nullopt, beat, floors);
    if (bytes) shown = std::move(drawn);
    return bytes;
  }
  std::optional<std::string> best;
  ShownScreen best_shown;
  for (const Cell blank : blanks) {
    ShownScreen drawn = shown;
    // A later blank is taken only where it is shorter.
    const std::size_t limit = best ? best->size() : beat;
    std::vector<std::size_t> bounds;
    if (floors != nullptr && limit != kNoLimit) {
      bounds = PassFloors(wanted, shown.columns, shown.rows, caps, *floors, blank);
    }
    std::optional<std::string> bytes =
        RenderPass(drawn, wanted, caps).Run(blank, limit, bounds.empty() ? floors : &bounds);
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
    // A run of equal cells at a time: its first glyph costs as above, and
    // each of the others only where rep may not repeat it.
    for (int column = 0, end = 0; column < written; column = end) {
      const Cell cell = cells[column];
      end = RunEnd(cells, column, written);
      if (IsBlank(cell.character)) continue;
      const std::string& glyph = charset.glyphs[cell.character].bytes;
      const bool repeatable = RepMayRepeat(caps, glyph);
      if (column == 0 || cell.character != cells[column - 1].character ||
          !(pens[cell.attribute] == pens[cells[column - 1].attribute]) || !repeatable) {
        floor += glyph.size();
      }
      if (!repeatable) floor += glyph.size() * static_cast<std::size_t>(end - column - 1);
    }
    floors[row] = floor;
  }
  return floors;
}

}  // namespace

std::string RenderUpdate(ShownScreen& shown, const WantedScreen& wanted, const TerminalCaps& caps) {
  if (!shown.cells_known) {
    // The second blank's pass is given up as soon as the glyphs still to
    // come would take it past the first's bytes.
    const std::vector<std::size_t> floors = RepaintFloors(wanted, shown.columns, shown.rows, caps);
    return *Repaint(shown, wanted, caps, kNoLimit, &floors);
  }
  // A repaint starts from an unknown screen of the same size: what shown
  // held before is not needed again.
  std::string bytes = *RenderPass(shown, wanted, caps).Run();
  // Closing a large window can cost more than drawing the screen afresh.
  if (bytes.size() <= kRepaintWorthTrying) return bytes;
  const std::vector<std::size_t> floors = RepaintFloors(wanted, shown.columns, shown.rows, caps);
  if (floors[0] < bytes.size()) {
    ShownScreen repainted;
    ForgetShownScreen(repainted, shown.columns, shown.rows);
    // Given up as soon as it cannot be shorter.
    if (std::optional<std::string> full = Repaint(repainted, wanted, caps, bytes.size(), &floors)) {
      shown = std::move(repainted);
      return *std::move(full);
    }
  }
  return bytes;
}
