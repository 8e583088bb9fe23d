// libvterm as the terminal a renderer's bytes are checked on, with a record
// of what it was asked to do besides drawing: scrolling, bells and mode
// changes. Header-only, for the renderer tests and the render fuzzer; the
// user links libvterm.
#pragma once

#include <vterm.h>

#include <string>

class VtermEmulator {
 public:
  VtermEmulator(int columns, int rows) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &VtermEmulator::OnProp;
    callbacks_.bell = &VtermEmulator::OnBell;
    callbacks_.sb_pushline = &VtermEmulator::OnPushLine;
    callbacks_.moverect = &VtermEmulator::OnMoveRect;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermEmulator() { vterm_free(vt_); }
  VtermEmulator(const VtermEmulator&) = delete;
  VtermEmulator& operator=(const VtermEmulator&) = delete;

  void Feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }

  // The cell at 0-based column and row.
  VTermScreenCell CellAt(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell;
  }

  VTermPos Cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &position);
    return position;
  }

  bool cursor_visible = true;
  int bells = 0;
  int scrolls = 0;       // lines pushed off the top, rectangles moved
  int mode_changes = 0;  // title, alternate screen, reverse screen, mouse ...

 private:
  static int OnProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<VtermEmulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      self->cursor_visible = value->boolean != 0;
    } else if (prop != VTERM_PROP_CURSORBLINK && prop != VTERM_PROP_CURSORSHAPE) {
      ++self->mode_changes;
    }
    return 1;
  }
  static int OnBell(void* user) {
    ++static_cast<VtermEmulator*>(user)->bells;
    return 1;
  }
  static int OnPushLine(int, const VTermScreenCell*, void* user) {
    ++static_cast<VtermEmulator*>(user)->scrolls;
    return 1;
  }
  static int OnMoveRect(VTermRect, VTermRect, void* user) {
    ++static_cast<VtermEmulator*>(user)->scrolls;
    return 1;
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
};

// The emulator's colour as an ANSI index, -1 for the default, -2 for RGB
// (which the renderer never sends).
inline int VtermColourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;
}
