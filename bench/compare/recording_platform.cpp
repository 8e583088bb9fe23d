// RecordingPlatform: the terminal platform's lazy presenting (before every
// wait, whenever no key is waiting, at the stop) through the product's own
// presenter, its bytes kept in memory, over the fake's scripted keyboard:
// each arrival comes at a wait, so every key gets its own update, as at
// human speed.
#include "recording_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

RecordingPlatform::RecordingPlatform(const TerminalCaps& caps, std::uint8_t columns,
                                     std::uint8_t rows)
    : FakePlatform(columns, rows, caps.mode), caps_(caps) {
  ForgetPresented(presenter_, columns, rows);
}

// Pushes a names entry for every arrival, even one without names, so index i in names_after_ stays
// the i-th arrival scripted, across repeated calls too. TakeStepNames relies on that when it
// counts delivered events.
void RecordingPlatform::Script(const std::vector<NamedArrival>& arrivals) {
  OperatorScript script;
  for (const NamedArrival& named : arrivals) {
    script.push_back(named.arrival);
    names_after_.push_back(named.steps);
  }
  Play(*this, script);
}

void RecordingPlatform::NameFirstSteps(std::vector<std::string> steps) {
  steps_ = std::move(steps);
  updates_in_gap_ = 0;
}

std::size_t RecordingPlatform::FullRepaint() const {
  // Renders against a throwaway forgotten screen, so presenter_.shown is left alone and the next
  // update is unaffected.
  ShownScreen fresh;
  ForgetShownScreen(fresh, static_cast<std::uint8_t>(Columns()), static_cast<std::uint8_t>(Rows()));
  return RenderUpdate(fresh, WantedPicture(Cells(), Cursor(), Shape(), false), caps_).size();
}

void RecordingPlatform::Beep() {
  FakePlatform::Beep();
  presenter_.bell_pending = true;
}

bool RecordingPlatform::KeystrokeWaiting() {
  const bool waiting = FakePlatform::KeystrokeWaiting();
  TakeStepNames();
  return waiting;
}

Keystroke RecordingPlatform::TakeKeystroke() {
  // With keys still queued nothing is presented, so their changes gather into a later update.
  // Recording comes before the take so that the frame keeps the step names in force until then.
  if (QueuedKeys() == 0) Record(false);
  const Keystroke key = FakePlatform::TakeKeystroke();
  TakeStepNames();
  return key;
}

void RecordingPlatform::WaitForInput() {
  // A wait that ends at once draws nothing.
  if (WaitEndsAtOnce()) return;
  // Must precede the fake's wait, which can bring the next arrival: this picture belongs to the
  // names in force before it.
  Record(false);
  FakePlatform::WaitForInput();
  TakeStepNames();
}

void RecordingPlatform::Sleep(std::uint16_t milliseconds) {
  Record(false);
  FakePlatform::Sleep(milliseconds);
  TakeStepNames();
}

void RecordingPlatform::Present() {
  FakePlatform::Present();
  Record(false);
}

void RecordingPlatform::Finish(std::string_view last_words) {
  FakePlatform::Finish(last_words);
  Record(true);
}

void RecordingPlatform::TakeStepNames() {
  for (; names_taken_ < DeliveredEvents() && names_taken_ < names_after_.size(); ++names_taken_) {
    // An arrival without names also leaves updates_in_gap_ running, so the numbering goes on from
    // the earlier arrival.
    if (names_after_[names_taken_].empty()) continue;
    steps_ = names_after_[names_taken_];
    updates_in_gap_ = 0;
  }
}

void RecordingPlatform::Record(bool leaving) {
  RecordedFrame frame;
  // Copied before PresentUpdate gets presenter_ to work on, so the frame holds the screen as it
  // was before this update.
  frame.before = presenter_.shown;
  std::string bytes =
      PresentUpdate(presenter_, WantedPicture(Cells(), Cursor(), Shape(), leaving), caps_);
  if (std::getenv("KALVOR_BENCH_DUMP") != nullptr) {
    for (unsigned char c : bytes) {
      if (c == 0x1b) {
        std::fputs("\\e", stderr);
      } else if (c < 32) {
        // Control bytes show in caret form: 13 + 64 is 77, so a carriage return prints as ^M.
        std::fprintf(stderr, "^%c", c + 64);
      } else {
        std::fputc(c, stderr);
      }
    }
    if (!bytes.empty()) std::fputs("\n----\n", stderr);
  }
  // An update without bytes leaves no frame and uses up no step name.
  if (bytes.empty()) return;
  // With two names, gap counts 0, 1 and 2 pick the first, the second and the second again. The
  // empty test also keeps size() - 1 from wrapping round.
  frame.step =
      steps_.empty() ? std::string() : steps_[std::min(updates_in_gap_, steps_.size() - 1)];
  ++updates_in_gap_;
  frame.cells.assign(Cells(), Cells() + Columns() * Rows());
  frame.cursor = Cursor();
  frame.cursor_visible = (Shape().start & 0x20) == 0;
  frame.place_cursor = frame.cursor_visible || leaving;
  frame.bytes = std::move(bytes);
  frame.full_repaint = FullRepaint();
  frames.push_back(std::move(frame));
}
