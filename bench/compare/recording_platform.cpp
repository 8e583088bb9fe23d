// RecordingPlatform: the terminal platform's lazy presenting (before every
// wait, whenever no key is waiting, at the stop) through the product's own
// presenter, its bytes kept in memory, and a keyboard that gives one
// scripted key per wait.
#include "recording_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

RecordingPlatform::RecordingPlatform(const TerminalCaps& caps, std::uint8_t columns,
                                     std::uint8_t rows)
    : caps_(caps), columns_(columns), rows_(rows), grid_(columns * rows, Cell{' ', 0x07}) {
  ForgetPresented(presenter_, columns, rows);
  sent_ = RenderStart(caps_);
}

void RecordingPlatform::Script(std::vector<ScriptedKey> keys) {
  script_.insert(script_.end(), keys.begin(), keys.end());
}

void RecordingPlatform::NameFirstSteps(std::vector<std::string> steps) {
  steps_ = std::move(steps);
  updates_in_gap_ = 0;
}

DisplayDescription RecordingPlatform::Describe() const {
  return {caps_.mode, columns_, rows_, false};
}

std::size_t RecordingPlatform::TakeSent() {
  const std::size_t size = sent_.size();
  sent_.clear();
  return size;
}

std::size_t RecordingPlatform::FullRepaint() const {
  ShownScreen fresh;
  ForgetShownScreen(fresh, columns_, rows_);
  return RenderUpdate(fresh, WantedPicture(grid_.data(), cursor_, shape_, false), caps_).size();
}

bool RecordingPlatform::KeystrokeWaiting() {
  if (!keys_.empty()) return true;
  Present();
  return false;
}

Keystroke RecordingPlatform::TakeKeystroke() {
  if (keys_.empty()) {
    Present();
    DeliverNext("a key read");
  }
  const Keystroke key = keys_.front();
  keys_.pop_front();
  return key;
}

void RecordingPlatform::WaitForInput() {
  Present();
  if (keys_.empty()) DeliverNext("a wait for input");
}

// The operator types the next key only once the screen is up to date, so
// every key gets its own update, as at human speed.
void RecordingPlatform::DeliverNext(const char* waiting_in) {
  if (script_.empty()) {
    std::fprintf(stderr, "recording platform: no scripted key left for %s\n", waiting_in);
    std::abort();
  }
  const ScriptedKey next = script_.front();
  script_.pop_front();
  keys_.push_back(Keystroke{next.character, 0});
  if (!next.steps.empty()) {
    steps_ = next.steps;
    updates_in_gap_ = 0;
  }
}

void RecordingPlatform::Present(bool leaving) {
  RecordedFrame frame;
  frame.before = presenter_.shown;
  std::string bytes =
      PresentUpdate(presenter_, WantedPicture(grid_.data(), cursor_, shape_, leaving), caps_);
  if (std::getenv("KALVOR_BENCH_DUMP") != nullptr) {
    for (unsigned char c : bytes) {
      if (c == 0x1b) {
        std::fputs("\\e", stderr);
      } else if (c < 32) {
        std::fprintf(stderr, "^%c", c + 64);
      } else {
        std::fputc(c, stderr);
      }
    }
    if (!bytes.empty()) std::fputs("\n----\n", stderr);
  }
  sent_ += bytes;
  if (bytes.empty()) return;
  frame.step =
      steps_.empty() ? std::string() : steps_[std::min(updates_in_gap_, steps_.size() - 1)];
  ++updates_in_gap_;
  frame.cells = grid_;
  frame.cursor = cursor_;
  frame.cursor_visible = (shape_.start & 0x20) == 0;
  frame.place_cursor = frame.cursor_visible || leaving;
  frame.bytes = std::move(bytes);
  frame.full_repaint = FullRepaint();
  frames.push_back(std::move(frame));
}
