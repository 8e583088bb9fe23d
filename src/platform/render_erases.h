// Erases: whether a run of wanted blanks is better erased (ech, el or ed,
// with the pen change and moves each needs) than written, and with which.
// Pure: reads the pass's state, changes nothing; the pass sends the choice.
// Positions are 0-based cell indexes (row * columns + column).
#pragma once

#include <optional>
#include <string>

#include "platform/render_state.h"
#include "platform/terminal_caps.h"

// An erase chosen: the capability, its bytes as sent (held by caps), the
// cell it is sent at, and the end of the cells it leaves as wanted.
struct EraseChoice {
  TerminalCapability erase = CapClearToEol;  // CapClearToEos, CapClearToEol or CapEraseChars
  const std::string* bytes = nullptr;
  int start = 0;  // the cursor goes here first, with the erase pen (ErasePenChange)
  int end = 0;    // one past the last cell erased: every cell from the run's on is as wanted
  // One past the last cell the erase blanks: an el may blank the cells of
  // its row after the run too, which are then written again.
  int blanked_end = 0;
};

// The erase that makes the run of wanted blanks at index (a differing cell
// whose blank CanErase) look as wanted in fewer bytes than writing it;
// nullopt where writing the blanks costs no more.
std::optional<EraseChoice> ChooseErase(const RenderState& state, int index);

// For a lone blank (a differing blank that CanErase, not its row's last
// cell, where the cursor stands, in a pen that shows it, before a differing
// glyph): true where ChooseErase(state, index) is nullopt without any erase
// being worked out, as the entry has no erase or none shorter than the
// blank itself; false where ChooseErase must be asked.
bool LoneBlankWritten(const RenderState& state, int index);
