// RecordingPlatform: the fake platform, its keys given by the scripted
// operator, with the product's presenter run wherever the terminal platform
// presents; every update that sent bytes is kept with the pictures before
// and after it. Owns the presenter, the frames and the step names.
// Positions are 0-based.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_presenter.h"
#include "platform/terminal_render.h"
#include "support/fake_platform.h"
#include "support/scripted_operator.h"

// One update that sent bytes: what the terminal showed, what was wanted.
struct RecordedFrame {
  std::string step;         // the step name in force when it was presented
  ShownScreen before;       // the terminal as the renderer knew it
  std::vector<Cell> cells;  // the wanted picture
  CellPosition cursor;
  bool cursor_visible = true;
  bool place_cursor = true;      // false: the hidden cursor was left where it was
  std::string bytes;             // what the presenter sent
  std::size_t full_repaint = 0;  // what drawing it afresh would have sent
};

// The update the renderer was asked for in frame, to render it again.
inline WantedScreen WantedOf(const RecordedFrame& frame) {
  WantedScreen wanted;
  wanted.cells = frame.cells.data();
  wanted.cursor = frame.cursor;
  wanted.shape = frame.cursor_visible ? CursorShape{6, 7} : CursorShape{0x20, 0};
  wanted.place_hidden_cursor = frame.place_cursor && !frame.cursor_visible;
  return wanted;
}

// An arrival of the operator's script, and the step names of the updates
// that follow it up to the next arrival: the first update takes the first
// name, and so on; the last name holds for any further ones. No names keep
// those in force.
struct NamedArrival {
  Arrival arrival;
  std::vector<std::string> steps;
};

class RecordingPlatform final : public FakePlatform {
 public:
  RecordingPlatform(const TerminalCaps& caps, std::uint8_t columns = 80, std::uint8_t rows = 25);

  // Plays the arrivals onto the fake, in order, after any given before.
  void Script(const std::vector<NamedArrival>& arrivals);
  // The step names of the updates before the first arrival.
  void NameFirstSteps(std::vector<std::string> steps);
  // Every update that sent something, in order (the start bytes excluded).
  std::vector<RecordedFrame> frames;

  // What a full repaint of the present picture would cost.
  std::size_t FullRepaint() const;

  // The fake's, each presenting where the terminal platform does: before
  // every wait and pause, whenever no key is waiting, at the stop.
  void Beep() override;
  bool KeystrokeWaiting() override;
  Keystroke TakeKeystroke() override;
  void WaitForInput() override;
  void Sleep(std::uint16_t milliseconds) override;
  void Present() override;
  void Finish(std::string_view last_words) override;

 private:
  void Record(bool leaving);
  // The names that follow the arrivals delivered since the last look.
  void TakeStepNames();

  const TerminalCaps& caps_;
  TerminalPresenter presenter_;
  std::vector<std::vector<std::string>> names_after_;  // by arrival, in script order
  std::size_t names_taken_ = 0;                        // arrivals whose names are in force
  std::vector<std::string> steps_{"start"};
  std::size_t updates_in_gap_ = 0;
};
