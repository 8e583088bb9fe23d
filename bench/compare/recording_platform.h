// RecordingPlatform: a platform that renders into memory instead of a
// terminal, keeping every update's bytes and the pictures before and after
// it, and hands out scripted keys one at a time, each at a wait for input as
// an operator who reads the screen before typing. Positions are 0-based.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_presenter.h"
#include "platform/terminal_render.h"

// One update that sent bytes: what the terminal showed, what was wanted.
struct RecordedFrame {
  std::string step;         // the step name in force when it was presented
  ShownScreen before;       // the terminal as the renderer knew it
  std::vector<Cell> cells;  // the wanted picture
  CellPosition cursor;
  bool cursor_visible = true;
  bool place_cursor = true;      // false: the hidden cursor was left where it was
  std::string bytes;             // what the renderer sent
  std::size_t full_repaint = 0;  // what drawing it afresh would have sent
};

// A key, and the step names of the updates that follow it up to the next
// key: the first update takes the first name, and so on; the last name holds
// for any further ones.
struct ScriptedKey {
  std::uint8_t character = 0;
  std::vector<std::string> steps;
};

class RecordingPlatform final : public Platform {
 public:
  RecordingPlatform(const TerminalCaps& caps, std::uint8_t columns = 80, std::uint8_t rows = 25);

  // Keys for the waits to come; running out at a wait aborts the program.
  void Script(std::vector<ScriptedKey> keys);
  // The step names of the updates before the first key.
  void NameFirstSteps(std::vector<std::string> steps);
  // Every update that sent something, in order (the start bytes excluded).
  std::vector<RecordedFrame> frames;

  // The bytes sent since the last call, start bytes included.
  std::size_t TakeSent();
  // What a full repaint of the present picture would cost.
  std::size_t FullRepaint() const;

  DisplayDescription Describe() const override;
  Cell* Grid() override { return grid_.data(); }
  CellPosition GetCursor() const override { return cursor_; }
  void SetCursor(CellPosition position) override { cursor_ = position; }
  CursorShape GetCursorShape() const override { return shape_; }
  void SetCursorShape(CursorShape shape) override { shape_ = shape; }
  void Beep() override { presenter_.bell_pending = true; }
  bool KeystrokeWaiting() override;
  Keystroke TakeKeystroke() override;
  void WaitForInput() override;
  void Sleep(std::uint16_t) override { Present(); }
  void CheckSignals() override {}
  void SetBreakHandler(void (*)()) override {}
  int PendingStopSignal() const override { return 0; }
  void Present() override { Present(false); }
  void Finish() override { Present(true); }

 private:
  void Present(bool leaving);
  void DeliverNext(const char* waiting_in);

  const TerminalCaps& caps_;
  const std::uint8_t columns_;
  const std::uint8_t rows_;
  std::vector<Cell> grid_;
  CellPosition cursor_;
  CursorShape shape_;
  TerminalPresenter presenter_;
  std::string sent_;
  std::deque<ScriptedKey> script_;
  std::vector<std::string> steps_{"start"};
  std::size_t updates_in_gap_ = 0;
  std::deque<Keystroke> keys_;
};
