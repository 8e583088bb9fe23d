// FakePlatform: the picture read where it lies, and the keyboard script
// delivered on a virtual clock. Nothing here sleeps or blocks; a wait
// with nothing left to deliver fails the test and throws ScriptExhausted.
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "console/console_start.h"
#include "console/framed_window.h"
#include "text/text_file.h"

namespace {

// KeystrokeWaiting answering no this many times in a row, with no wait or
// pause in between, means the code under test spins on it.
constexpr int kSpinLimit = 100000;

}  // namespace

Keystroke KeystrokeFor(std::uint8_t character) {
  switch (character) {
    case 8: return {8, 0x0E};    // Backspace
    case 9: return {9, 0x0F};    // Tab
    case 13: return {13, 0x1C};  // Enter
    case 27: return {27, 0x01};  // Esc
    case ' ': return {' ', 0x39};
    default: return {character, 0};  // the scan code matters to nobody here
  }
}

FakePicture::FakePicture(std::uint8_t columns, std::uint8_t rows) {
  own_.columns = columns;
  own_.rows = rows;
  own_.cells.assign(static_cast<std::size_t>(columns) * rows, Cell{' ', 0x07});
}

FakePicture& FakePicture::operator=(const FakePicture& other) {
  own_ = other.Get();
  attached_ = nullptr;
  return *this;
}

void FakePicture::Attach(VideoCells& picture) {
  // The display keeps what it shows: the cells a test put there before the
  // program began (or an earlier run left), the cursor and its shape.
  if (&picture != attached_ && picture.columns == own_.columns && picture.rows == own_.rows) {
    picture = Get();
  }
  attached_ = &picture;
}

FakePlatform::FakePlatform(std::uint8_t columns, std::uint8_t rows, std::uint8_t mode,
                           bool cells_readable)
    : description_{mode, columns, rows, cells_readable}, picture_(columns, rows) {}

FakePlatform::~FakePlatform() {
  if (ActivePlatform == this) ActivePlatform = nullptr;
}

void FakePlatform::Script(Event event) {
  events_.push_back(std::move(event));
  delivered_.push_back(false);
  DeliverDue();
}

void FakePlatform::Type(std::string_view keys) {
  Event event;
  for (char key : keys) event.keys.push_back(KeystrokeFor(static_cast<std::uint8_t>(key)));
  Script(std::move(event));
}

void FakePlatform::TypeAt(std::uint32_t at_ms, std::string_view keys) {
  Event event;
  event.timed = true;
  event.at_ms = at_ms;
  for (char key : keys) event.keys.push_back(KeystrokeFor(static_cast<std::uint8_t>(key)));
  Script(std::move(event));
}

void FakePlatform::Key(Keystroke keystroke) {
  Event event;
  event.keys.push_back(keystroke);
  Script(std::move(event));
}

void FakePlatform::KeyAt(std::uint32_t at_ms, Keystroke keystroke) {
  Event event;
  event.timed = true;
  event.at_ms = at_ms;
  event.keys.push_back(keystroke);
  Script(std::move(event));
}

void FakePlatform::Break() {
  Event event;
  event.kind = EventKind::BreakKey;
  Script(std::move(event));
}

void FakePlatform::Break(std::uint32_t at_ms) {
  Event event;
  event.kind = EventKind::BreakKey;
  event.timed = true;
  event.at_ms = at_ms;
  Script(std::move(event));
}

void FakePlatform::StopSignal(int signal) {
  Event event;
  event.kind = EventKind::Signal;
  event.signal = signal;
  Script(std::move(event));
}

void FakePlatform::StopSignal(int signal, std::uint32_t at_ms) {
  Event event;
  event.kind = EventKind::Signal;
  event.signal = signal;
  event.timed = true;
  event.at_ms = at_ms;
  Script(std::move(event));
}

Cell& FakePlatform::At(int column, int row) {
  return picture_.Get().cells.at(static_cast<std::size_t>(row) * description_.columns + column);
}

const Cell& FakePlatform::At(int column, int row) const {
  return picture_.Get().cells.at(static_cast<std::size_t>(row) * description_.columns + column);
}

std::string FakePlatform::RowText(int row, int first_column, int count) const {
  if (count < 0) count = description_.columns - first_column;
  std::string text;
  for (int column = first_column; column < first_column + count; ++column) {
    text.push_back(static_cast<char>(At(column, row).character));
  }
  return text;
}

void FakePlatform::Deliver(Event& event) {
  switch (event.kind) {
    case EventKind::Keys: queue_.insert(queue_.end(), event.keys.begin(), event.keys.end()); break;
    case EventKind::BreakKey:
      // As the keyboard does it: the break keystroke first, then the handler.
      queue_.push_back(Keystroke{0, 0});
      break_arrived_ = true;
      if (break_handler != nullptr) break_handler();
      break;
    case EventKind::Signal: pending_signal_ = event.signal; break;
  }
}

// Delivers every timed arrival whose time has come, earliest first.
void FakePlatform::DeliverDue() {
  for (;;) {
    std::size_t next = events_.size();
    for (std::size_t index = 0; index < events_.size(); ++index) {
      if (delivered_[index] || !events_[index].timed || events_[index].at_ms > now_ms_) continue;
      if (next == events_.size() || events_[index].at_ms < events_[next].at_ms) next = index;
    }
    if (next == events_.size()) return;
    delivered_[next] = true;
    ++delivered_events_;
    Deliver(events_[next]);
  }
}

void FakePlatform::DeliverNextOrFail(const char* waiting_in) {
  idle_polls_ = 0;
  DeliverDue();
  // Untimed arrivals come at this wait, before anything later on the clock.
  for (std::size_t index = 0; index < events_.size(); ++index) {
    if (delivered_[index] || events_[index].timed) continue;
    delivered_[index] = true;
    ++delivered_events_;
    Deliver(events_[index]);
    return;
  }
  std::size_t next = events_.size();
  for (std::size_t index = 0; index < events_.size(); ++index) {
    if (delivered_[index]) continue;
    if (next == events_.size() || events_[index].at_ms < events_[next].at_ms) next = index;
  }
  if (next == events_.size()) {
    ADD_FAILURE() << "FakePlatform: " << waiting_in << " waits, but the script has nothing more";
    throw ScriptExhausted{};
  }
  now_ms_ = std::max(now_ms_, events_[next].at_ms);
  DeliverDue();
}

bool FakePlatform::KeystrokeWaiting() {
  DeliverDue();
  if (!queue_.empty()) {
    idle_polls_ = 0;
    return true;
  }
  if (++idle_polls_ > kSpinLimit) {
    ADD_FAILURE() << "FakePlatform: KeystrokeWaiting polled " << kSpinLimit
                  << " times without a wait or a pause";
    throw ScriptExhausted{};
  }
  return false;
}

Keystroke FakePlatform::TakeKeystroke() {
  while (queue_.empty()) DeliverNextOrFail("TakeKeystroke");
  idle_polls_ = 0;
  const Keystroke keystroke = queue_.front();
  queue_.pop_front();
  return keystroke;
}

bool FakePlatform::WaitEndsAtOnce() {
  DeliverDue();
  return !queue_.empty() || pending_signal_ != 0;
}

void FakePlatform::WaitForInput() {
  // Neither a picture nor a wait then.
  if (WaitEndsAtOnce()) return;
  ++presents;  // the terminal presents before every wait
  ++waits;
  if (on_wait) on_wait(*this);
  DeliverNextOrFail("WaitForInput");
}

void FakePlatform::CheckSignals() { DeliverDue(); }

void FakePlatform::Sleep(std::uint16_t milliseconds) {
  ++presents;
  idle_polls_ = 0;
  if (pending_signal_ != 0) return;  // a pause ends at once once a stop is due
  const std::uint32_t end = now_ms_ + milliseconds;
  break_arrived_ = false;
  // Step through the arrivals in the pause; a stop signal or the break ends
  // it early.
  for (;;) {
    std::uint32_t next_at = end;
    for (std::size_t index = 0; index < events_.size(); ++index) {
      if (!delivered_[index] && events_[index].timed && events_[index].at_ms < next_at) {
        next_at = events_[index].at_ms;
      }
    }
    now_ms_ = std::max(now_ms_, next_at);
    DeliverDue();
    if (pending_signal_ != 0 || break_arrived_ || now_ms_ >= end) return;
  }
}

void FakePlatform::Finish(std::string_view last_words) {
  ++presents;
  ++finishes;
  shown_last_words += last_words;
}

void StartFakeConsole(FakePlatform& fake) {
  StartTextLayer();
  StartWindowStack();
  StartConsole(fake);
}
