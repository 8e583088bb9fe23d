// FakePlatform: the platform for tests. The picture it is handed, open to
// inspection, and a scripted keyboard on a virtual clock that never blocks:
// when the script runs out while the code waits, the test fails and unwinds.
// Owns the script and the clock of each fake, and what its display shows
// until the console hands over its picture.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// Thrown (after a test failure is recorded) when the code under test waits
// for input that the script never gives, so the test ends instead of hanging.
struct ScriptExhausted {};

// The picture a fake reads: the one attached, or, before that, what the
// fake's display shows, which Attach puts in the attached one. A copy keeps
// the picture as it was when copied, for a test that looks at it later.
class FakePicture {
 public:
  FakePicture(std::uint8_t columns, std::uint8_t rows);
  FakePicture(const FakePicture& other) : own_(other.Get()) {}
  FakePicture& operator=(const FakePicture& other);

  VideoCells& Get() { return attached_ != nullptr ? *attached_ : own_; }
  const VideoCells& Get() const { return attached_ != nullptr ? *attached_ : own_; }
  void Attach(VideoCells& picture);

 private:
  VideoCells own_;
  VideoCells* attached_ = nullptr;
};

class FakePlatform : public Platform {
 public:
  // The display as a terminal describes it: its cells cannot be read back,
  // unless cells_readable asks for a display that can.
  explicit FakePlatform(std::uint8_t columns = 80, std::uint8_t rows = 25, std::uint8_t mode = 3,
                        bool cells_readable = false);
  ~FakePlatform() override;

  // The script. Keys given without a time arrive together at the code's next
  // wait for input (so a FlushKeyboard before a prompt does not drop them);
  // each call is one such arrival. Keys given a time arrive when the virtual
  // clock reaches it (type-ahead during a pause). Printable bytes become
  // their character code, '\r' Enter (13), '\b' Backspace (8), '\x1b' Esc.
  void Type(std::string_view keys);
  void TypeAt(std::uint32_t at_ms, std::string_view keys);
  // An extended key (character 0 and a scan code) or any other keystroke.
  void Key(Keystroke keystroke);
  void KeyAt(std::uint32_t at_ms, Keystroke keystroke);
  // The break key: queues 0000h, then calls the break handler.
  void Break();
  void Break(std::uint32_t at_ms);
  // A stop signal (SIGTERM, SIGHUP) becomes pending.
  void StopSignal(int signal);
  void StopSignal(int signal, std::uint32_t at_ms);

  // Inspection; positions are 0-based.
  Cell& At(int column, int row);
  const Cell& At(int column, int row) const;
  // The characters of a row (or a part of it) as bytes.
  std::string RowText(int row, int first_column = 0, int count = -1) const;
  int Columns() const { return description_.columns; }
  int Rows() const { return description_.rows; }
  std::uint32_t Now() const { return now_ms_; }
  // Keystrokes that have arrived and not been taken.
  std::size_t QueuedKeys() const { return queue_.size(); }
  // Delivers what is due; true when a wait now would end at once, as the
  // terminal's does: a keystroke is queued or a stop is due.
  bool WaitEndsAtOnce();
  // Scripted arrivals not yet delivered, and those delivered so far.
  std::size_t UndeliveredEvents() const { return events_.size() - delivered_events_; }
  std::size_t DeliveredEvents() const { return delivered_events_; }
  // The picture's cells, columns x rows row by row, its cursor and shape.
  const Cell* Cells() const { return picture_.Get().cells.data(); }
  CellPosition& Cursor() { return picture_.Get().cursor; }
  CellPosition Cursor() const { return picture_.Get().cursor; }
  CursorShape& Shape() { return picture_.Get().shape; }
  CursorShape Shape() const { return picture_.Get().shape; }

  // Makes the fake's display one that no one sees, as a batch run's; before
  // the console starts.
  void HidePicture() { description_.picture_shown = false; }

  // What the console passed to the transcript, a call at a time.
  struct Transcribed {
    std::string characters;
    bool glyph = false;
    bool operator==(const Transcribed&) const = default;
  };
  std::vector<Transcribed> transcribed;

  int beeps = 0;
  int presents = 0;
  int finishes = 0;
  // What the stops handed to Finish to show: the run-time error report.
  std::string shown_last_words;
  void (*break_handler)() = nullptr;
  // Called at the start of every WaitForInput, with the picture as the
  // operator would see it then (a terminal presents before each wait).
  std::function<void(FakePlatform&)> on_wait;
  int waits = 0;

  // Platform.
  DisplayDescription Describe() const override { return description_; }
  void Attach(VideoCells& picture, void (*on_break)()) override {
    picture_.Attach(picture);
    break_handler = on_break;
  }
  void Beep() override { ++beeps; }
  bool KeystrokeWaiting() override;
  Keystroke TakeKeystroke() override;
  void WaitForInput() override;
  void Sleep(std::uint16_t milliseconds) override;
  void CheckSignals() override;
  int PendingStopSignal() const override { return pending_signal_; }
  void Present() override { ++presents; }
  void Transcribe(const std::uint8_t* characters, std::uint16_t count, bool glyph) override {
    transcribed.push_back({std::string(characters, characters + count), glyph});
  }
  void Finish(std::string_view last_words) override;

 private:
  enum class EventKind { Keys, BreakKey, Signal };
  struct Event {
    EventKind kind = EventKind::Keys;
    bool timed = false;  // false: arrives at the next wait
    std::uint32_t at_ms = 0;
    std::vector<Keystroke> keys;
    int signal = 0;
  };

  void Script(Event event);
  void Deliver(Event& event);
  void DeliverDue();
  // Delivers the next arrival, moving the clock to it if it is timed; fails
  // the test and throws ScriptExhausted when there is none.
  void DeliverNextOrFail(const char* waiting_in);

  DisplayDescription description_;
  FakePicture picture_;
  std::deque<Keystroke> queue_;
  std::vector<Event> events_;  // in script order
  std::size_t delivered_events_ = 0;
  std::vector<bool> delivered_;
  std::uint32_t now_ms_ = 0;
  int pending_signal_ = 0;
  bool break_arrived_ = false;  // during the current Sleep
  int idle_polls_ = 0;
};

// Keystrokes as the PC keyboard gives them, for Type and Key.
Keystroke KeystrokeFor(std::uint8_t character);
inline constexpr Keystroke kKeyF1{0, 0x3B};
inline constexpr Keystroke kKeyUp{0, 0x48};
inline constexpr Keystroke kKeyLeft{0, 0x4B};
inline constexpr Keystroke kKeyRight{0, 0x4D};
inline constexpr Keystroke kKeyDown{0, 0x50};
inline constexpr Keystroke kKeyHome{0, 0x47};
inline constexpr Keystroke kKeyDelete{0, 0x53};

// The start-up steps in the program's order, on fake: the text layer, the
// window stack, then the console.
void StartFakeConsole(FakePlatform& fake);
