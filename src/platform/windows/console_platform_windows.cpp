// ConsolePlatform: the platform on the Windows console. A thin shell over
// the classic console calls: key records read with ReadConsoleInputW, the
// changed rectangle of the picture written with WriteConsoleOutputW, the
// cursor set by its position and CONSOLE_CURSOR_INFO, Ctrl-C, Ctrl-Break
// and the window's closing taken by a control handler. What the keys mean
// and which cells to write is decided by console_keys and console_cells.
// Owns the console's saved modes and the control handler's flags.
#include "platform/windows/console_platform_windows.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_cells.h"
#include "platform/console_keys.h"
#include "platform/cp437.h"
#include "platform/terminal_size.h"
#include "text/control_bytes.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(92);

static_assert(sizeof(ConsoleCell) == sizeof(CHAR_INFO));
static_assert(kLeftCtrlPressed == LEFT_CTRL_PRESSED && kRightAltPressed == RIGHT_ALT_PRESSED &&
              kShiftPressed == SHIFT_PRESSED);
static_assert(kVkCancel == VK_CANCEL && kVkEscape == VK_ESCAPE && kVkF12 == VK_F12 &&
              kVkMenu == VK_MENU && kVkDelete == VK_DELETE);

namespace {

// SIGHUP's number, which the console's stop turns into status 129: closing
// the window, logging off and shutting down end the run as a hangup does.
constexpr int kHangup = 1;
constexpr int kLargestSide = 255;
// How often a wait looks at the window's size: a console on a Unix
// terminal (wine's) sends no size events.
constexpr DWORD kSizeLookMs = 500;
constexpr DWORD kRecordsPerRead = 64;

// Set by the control handler, which runs on a thread of its own; read by
// the program thread.
std::atomic<unsigned> BreaksSeen{0};
std::atomic<int> StopSignalSeen{0};
// Set by the control handler, so that a wait for input ends at once.
HANDLE WakeEvent = nullptr;
bool PlatformOpen = false;

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      BreaksSeen.fetch_add(1);
      SetEvent(WakeEvent);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      int none = 0;
      StopSignalSeen.compare_exchange_strong(none, kHangup);
      SetEvent(WakeEvent);
      // Windows ends the process once this returns: it waits here while
      // the program thread stops as on a hangup (the unfinished file
      // removed, the console put back) and ends the process itself, or
      // until Windows' own time for the handler runs out.
      Sleep(INFINITE);
      return TRUE;
    }
    default: return FALSE;
  }
}

void Refuse(std::string_view reason) {
  std::fprintf(stderr, "kalvor: %.*s\n", static_cast<int>(reason.size()), reason.data());
}

// The window's size in cells, from the screen buffer's description.
void WindowSize(const CONSOLE_SCREEN_BUFFER_INFO& info, int& columns, int& rows) {
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
}

CONSOLE_CURSOR_INFO CursorInfoOf(CursorShape shape) {
  CONSOLE_CURSOR_INFO info{};
  // Bit 5 of the start line hides the cursor, as on the PC.
  info.bVisible = (shape.start & 0x20) == 0 ? TRUE : FALSE;
  // The console knows only how much of the cell the cursor fills: of the
  // PC's 8 scan lines, those from start to end (a start below the end, a
  // split cursor on the PC, fills the whole cell).
  const int start = shape.start & 0x1F;
  const int end = shape.end & 0x1F;
  int percent = start <= end ? (end - start + 1) * 100 / 8 : 100;
  if (percent < 1) percent = 1;
  if (percent > 100) percent = 100;
  info.dwSize = static_cast<DWORD>(percent);
  return info;
}

class ConsolePlatform final : public Platform {
 public:
  ConsolePlatform(HANDLE input, HANDLE output, const CONSOLE_SCREEN_BUFFER_INFO& info,
                  std::uint8_t columns, std::uint8_t rows)
      : input_(input), output_(output), original_info_(info), columns_(columns), rows_(rows) {
    origin_ = COORD{info.srWindow.Left, info.srWindow.Top};
    WindowSize(info, window_columns_, window_rows_);
  }

  ~ConsolePlatform() override { Finish({}); }

  // Takes the console over; false (nothing changed) when that fails.
  bool Start() {
    WakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (WakeEvent == nullptr) {
      Refuse("cannot create an event: " + LastError());
      return false;
    }
    if (!GetConsoleMode(input_, &original_input_mode_) ||
        !GetConsoleCursorInfo(output_, &original_cursor_)) {
      Refuse("cannot read the console's modes: " + LastError());
      CloseWake();
      return false;
    }
    BreaksSeen = 0;
    StopSignalSeen = 0;
    // Processed input: Ctrl-C goes to the control handler, not into the
    // records. Window input: size changes come as records. No line input,
    // no echo: every key is read as it is typed and the console echoes it
    // itself, inside its window. No mouse input, no VT input: keys come as
    // key records. Quick edit and insert mode stay as they were found.
    const DWORD mode = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS |
                       (original_input_mode_ & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE));
    if (!SetConsoleMode(input_, mode)) {
      Refuse("cannot set the console's modes: " + LastError());
      CloseWake();
      return false;
    }
    // Wine's console takes the Unix terminal over (no echo, no line mode)
    // only once input is waited for: until then the terminal's driver would
    // echo the keys typed at the first question and then lose them. A wait
    // that returns at once, before anything is drawn.
    WaitForSingleObject(input_, 0);
    SetConsoleCtrlHandler(OnControl, TRUE);
    started_ = true;
    return true;
  }

  DisplayDescription Describe() const override {
    return DisplayDescription{3, columns_, rows_, true};
  }

  // The console's cells can be read: the picture starts as what its window
  // shows, with its cursor. The first update still writes every cell: a
  // console on a Unix terminal (wine's) holds blanks where the terminal
  // shows what was there before the program.
  void Attach(VideoCells& picture, void (*on_break)()) override {
    picture_ = &picture;
    break_handler_ = on_break;
    if (picture.columns != columns_ || picture.rows != rows_) return;
    std::vector<CHAR_INFO> read(static_cast<std::size_t>(columns_) * rows_);
    SMALL_RECT area{origin_.X, origin_.Y, static_cast<SHORT>(origin_.X + columns_ - 1),
                    static_cast<SHORT>(origin_.Y + rows_ - 1)};
    if (ReadConsoleOutputW(output_, read.data(), COORD{columns_, rows_}, COORD{0, 0}, &area) &&
        area.Right - area.Left + 1 == columns_ && area.Bottom - area.Top + 1 == rows_) {
      for (std::size_t at = 0; at < read.size(); ++at) {
        picture.cells[at] =
            Cell{Cp437FromConsoleGlyph(static_cast<char16_t>(read[at].Char.UnicodeChar)),
                 static_cast<std::uint8_t>(read[at].Attributes & 0xFF)};
      }
    }
    const COORD cursor = original_info_.dwCursorPosition;
    const int column = cursor.X - origin_.X;
    const int row = cursor.Y - origin_.Y;
    if (column >= 0 && column < columns_ && row >= 0 && row < rows_) {
      picture.cursor =
          CellPosition{static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row)};
      shown_cursor_ = picture.cursor;
      cursor_known_ = true;
    }
  }

  void Beep() override { bell_pending_ = true; }

  // A look without a wait draws nothing: the picture may be half changed.
  bool KeystrokeWaiting() override {
    TakeSignals();
    if (KeyReady() >= 0) return true;
    Pump(0);
    return KeyReady() >= 0;
  }

  Keystroke TakeKeystroke() override {
    for (;;) {
      TakeSignals();
      if (KeyReady() < 0) Pump(0);
      if (const int at = KeyReady(); at >= 0) {
        const Keystroke key = keys_[static_cast<std::size_t>(at)];
        keys_.erase(keys_.begin() + at);
        return key;
      }
      if (PendingStopSignal() != 0) return Keystroke{0, 0};
      Present();
      Pump(kSizeLookMs);
    }
  }

  void WaitForInput() override {
    TakeSignals();
    if (KeyReady() < 0) Pump(0);
    while (KeyReady() < 0 && PendingStopSignal() == 0) {
      Present();
      Pump(kSizeLookMs);
    }
  }

  void Sleep(std::uint16_t milliseconds) override {
    Present();
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    const unsigned breaks_before = breaks_taken_;
    for (;;) {
      // The break ends the pause: the program acts on it at once.
      if (PendingStopSignal() != 0 || breaks_taken_ != breaks_before) return;
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) return;
      const ULONGLONG left = deadline - now;
      // Keys typed during the pause are read and kept, as the PC's
      // type-ahead buffer keeps them.
      Pump(static_cast<DWORD>(left < kSizeLookMs ? left : kSizeLookMs));
      if (repaint_) Present();
    }
  }

  // Flags only: no call to the console while nothing arrived.
  void CheckSignals() override { TakeSignals(); }

  int PendingStopSignal() const override { return StopSignalSeen.load(); }

  void Present() override { Present(false); }

  void Finish(std::string_view last_words) override {
    if (!started_) return;
    started_ = false;
    Present(true);
    SetConsoleMode(input_, original_input_mode_);
    SetConsoleCursorInfo(output_, &original_cursor_);
    SetConsoleTextAttribute(output_, original_info_.wAttributes);
    Leave(last_words);
    SetConsoleCtrlHandler(OnControl, FALSE);
    CloseWake();
    PlatformOpen = false;
  }

 private:
  static std::string LastError() { return "error " + std::to_string(GetLastError()); }

  void CloseWake() {
    if (WakeEvent != nullptr) CloseHandle(WakeEvent);
    WakeEvent = nullptr;
  }

  bool PictureHeld() const { return !SizeFits(window_columns_, window_rows_); }

  int KeyReady() const { return KeyToTake(keys_, PictureHeld()); }

  // The cells of the picture the window can show.
  int ShownColumns() const { return window_columns_ < columns_ ? window_columns_ : columns_; }
  int ShownRows() const { return window_rows_ < rows_ ? window_rows_ : rows_; }

  void Present(bool leaving) {
    if (!started_ && !leaving) return;
    if (picture_ == nullptr) return;
    repaint_ = false;
    if (PictureHeld()) {
      if (!notice_shown_) ShowNotice();
      return;
    }
    const int columns = ShownColumns();
    const int rows = ShownRows();
    const Cell* cells = picture_->cells.data();
    if (const std::optional<CellRectangle> changed =
            ChangedRectangle(shown_, cells, columns_, columns, rows)) {
      for (const ConsoleWrite& write : ConsoleWrites(cells, columns_, *changed)) {
        const CellRectangle& at = write.rectangle;
        SMALL_RECT area{
            static_cast<SHORT>(origin_.X + at.left), static_cast<SHORT>(origin_.Y + at.top),
            static_cast<SHORT>(origin_.X + at.right), static_cast<SHORT>(origin_.Y + at.bottom)};
        const COORD size{static_cast<SHORT>(at.right - at.left + 1),
                         static_cast<SHORT>(at.bottom - at.top + 1)};
        WriteConsoleOutputW(output_, reinterpret_cast<const CHAR_INFO*>(write.cells.data()), size,
                            COORD{0, 0}, &area);
      }
      shown_.resize(static_cast<std::size_t>(columns) * rows);
      for (int row = 0; row < rows; ++row) {
        std::copy_n(cells + static_cast<std::size_t>(row) * columns_, columns,
                    shown_.begin() + static_cast<std::ptrdiff_t>(row) * columns);
      }
    }
    const CursorShape shape = picture_->shape;
    if (!shape_known_ || !(shape == shown_shape_)) {
      const CONSOLE_CURSOR_INFO info = CursorInfoOf(shape);
      SetConsoleCursorInfo(output_, &info);
      shown_shape_ = shape;
      shape_known_ = true;
    }
    // A hidden cursor is placed only at the end, where what follows starts.
    const CellPosition cursor = picture_->cursor;
    const bool visible = (shape.start & 0x20) == 0;
    if ((visible || leaving) && (!cursor_known_ || !(cursor == shown_cursor_)) &&
        cursor.column < columns && cursor.row < rows) {
      SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(origin_.X + cursor.column),
                                              static_cast<SHORT>(origin_.Y + cursor.row)});
      shown_cursor_ = cursor;
      cursor_known_ = true;
    }
    if (bell_pending_) {
      DWORD written = 0;
      WriteConsoleW(output_, L"\a", 1, &written, nullptr);
      bell_pending_ = false;
    }
  }

  // The window is too small for the picture: blank, with one line saying
  // so, and the cursor hidden, until it is large enough again.
  void ShowNotice() {
    notice_shown_ = true;
    const std::string text = SizeNotice(window_columns_, window_rows_);
    const int columns = window_columns_ < kLargestSide ? window_columns_ : kLargestSide;
    const int rows = window_rows_ < kLargestSide ? window_rows_ : kLargestSide;
    if (columns <= 0 || rows <= 0) return;
    std::vector<CHAR_INFO> cells(static_cast<std::size_t>(columns) * rows);
    for (std::size_t at = 0; at < cells.size(); ++at) {
      cells[at].Char.UnicodeChar =
          at < text.size() && static_cast<int>(at) < columns ? static_cast<WCHAR>(text[at]) : L' ';
      cells[at].Attributes = 0x07;
    }
    SMALL_RECT area{origin_.X, origin_.Y, static_cast<SHORT>(origin_.X + columns - 1),
                    static_cast<SHORT>(origin_.Y + rows - 1)};
    WriteConsoleOutputW(output_, cells.data(),
                        COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, COORD{0, 0},
                        &area);
    CONSOLE_CURSOR_INFO hidden = CursorInfoOf(CursorShape{0x20, 0});
    SetConsoleCursorInfo(output_, &hidden);
    SetConsoleCursorPosition(output_,
                             COORD{origin_.X, static_cast<SHORT>(origin_.Y + (rows > 1 ? 1 : 0))});
    shown_.clear();
    shape_known_ = false;
    cursor_known_ = false;
  }

  // The window may have a new size: it is read, and all of the picture, or
  // the notice, is drawn at the next update.
  void LookAtSize() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output_, &info)) return;
    int columns = 0;
    int rows = 0;
    WindowSize(info, columns, rows);
    // Only the size counts: the picture stays where it was drawn in the
    // screen buffer while the operator scrolls the window through it.
    if (columns == window_columns_ && rows == window_rows_) return;
    const bool was_held = PictureHeld();
    window_columns_ = columns;
    window_rows_ = rows;
    notice_shown_ = false;
    shown_.clear();
    shape_known_ = false;
    cursor_known_ = false;
    repaint_ = true;
    // The picture comes back before the keys that waited for it are acted on.
    if (was_held && !PictureHeld()) Present();
  }

  void TakeSignals() {
    const unsigned seen = BreaksSeen.load();
    while (breaks_taken_ != seen) {
      ++breaks_taken_;
      keys_.push_back(Keystroke{0, 0});
      if (break_handler_ != nullptr) break_handler_();
    }
  }

  void InputEnded() {
    input_closed_ = true;
    int none = 0;
    StopSignalSeen.compare_exchange_strong(none, kHangup);
  }

  // Waits up to timeout_ms for input or a control event, then reads the
  // records that came; a wait that ran out looks at the window's size.
  void Pump(DWORD timeout_ms) {
    if (PendingStopSignal() != 0) timeout_ms = 0;
    HANDLE handles[2] = {WakeEvent, input_};
    const DWORD count = input_closed_ ? 1 : 2;
    const DWORD ready = WaitForMultipleObjects(count, handles, FALSE, timeout_ms);
    TakeSignals();
    if (ready == WAIT_FAILED) {
      InputEnded();
      return;
    }
    if (ready == WAIT_TIMEOUT && timeout_ms > 0) LookAtSize();
    if (!input_closed_) ReadRecords();
  }

  // Reads the records waiting, without waiting for more.
  void ReadRecords() {
    bool resized = false;
    for (;;) {
      DWORD waiting = 0;
      if (!GetNumberOfConsoleInputEvents(input_, &waiting)) {
        InputEnded();
        return;
      }
      if (waiting == 0) break;
      INPUT_RECORD records[kRecordsPerRead];
      DWORD got = 0;
      if (!ReadConsoleInputW(input_, records, waiting < kRecordsPerRead ? waiting : kRecordsPerRead,
                             &got)) {
        InputEnded();
        return;
      }
      for (DWORD at = 0; at < got; ++at) {
        if (records[at].EventType == WINDOW_BUFFER_SIZE_EVENT) resized = true;
        if (records[at].EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& event = records[at].Event.KeyEvent;
        const ConsoleKey key = TranslateConsoleKey(ConsoleKeyRecord{
            event.bKeyDown != FALSE, event.wVirtualKeyCode, event.wVirtualScanCode,
            static_cast<char16_t>(event.uChar.UnicodeChar), event.dwControlKeyState});
        if (key.meaning == ConsoleKeyMeaning::Break) {
          BreaksSeen.fetch_add(1);
          TakeSignals();
        } else if (key.meaning == ConsoleKeyMeaning::Keystroke) {
          const int repeat = event.wRepeatCount > 0 ? event.wRepeatCount : 1;
          for (int n = 0; n < repeat; ++n) keys_.push_back(key.keystroke);
        }
      }
    }
    if (resized) LookAtSize();
  }

  // With the console's own modes back: last_words where the cursor stands,
  // then the cursor on column 1 of a line below the picture.
  void Leave(std::string_view last_words) {
    if (!last_words.empty()) {
      std::wstring text;
      for (const char byte : last_words) {
        const auto b = static_cast<std::uint8_t>(byte);
        text += b == '\r' || b == '\n' ? static_cast<wchar_t>(b)
                                       : static_cast<wchar_t>(Cp437CodePoint(b));
      }
      DWORD written = 0;
      WriteConsoleW(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(output_, &info)) return;
    const int lowest = LowestPictureRow(shown_, ShownColumns(), ShownRows());
    const int below = origin_.Y + lowest + 1;
    const COORD at = info.dwCursorPosition;
    if (at.X == 0 && at.Y >= below) return;
    const int target = at.Y + (at.X == 0 ? 0 : 1) > below ? at.Y + (at.X == 0 ? 0 : 1) : below;
    if (target < info.dwSize.Y) {
      SetConsoleCursorPosition(output_, COORD{0, static_cast<SHORT>(target)});
      return;
    }
    // Below the buffer's last row: a line feed there moves it all up.
    SetConsoleCursorPosition(output_, COORD{0, static_cast<SHORT>(info.dwSize.Y - 1)});
    DWORD written = 0;
    WriteConsoleW(output_, L"\n", 1, &written, nullptr);
  }

  const HANDLE input_;
  const HANDLE output_;
  const CONSOLE_SCREEN_BUFFER_INFO original_info_;
  const std::uint8_t columns_;
  const std::uint8_t rows_;
  COORD origin_{};  // the picture's top left cell in the screen buffer: the window's at the start
  int window_columns_ = 0;
  int window_rows_ = 0;
  DWORD original_input_mode_ = 0;
  CONSOLE_CURSOR_INFO original_cursor_{};
  const VideoCells* picture_ = nullptr;  // the console's, from Attach on
  void (*break_handler_)() = nullptr;
  std::vector<Cell> shown_;  // what the window shows of the picture; empty: not known
  CellPosition shown_cursor_;
  CursorShape shown_shape_;
  bool cursor_known_ = false;
  bool shape_known_ = false;
  bool notice_shown_ = false;
  bool bell_pending_ = false;
  bool repaint_ = false;
  bool started_ = false;
  bool input_closed_ = false;
  std::deque<Keystroke> keys_;
  unsigned breaks_taken_ = 0;  // breaks the handler has been told of
};

}  // namespace

std::unique_ptr<Platform> OpenConsolePlatform() {
  if (PlatformOpen) {
    Refuse("the console is already in use by this program");
    return nullptr;
  }
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // A file or a pipe is what the batch run is for: the refusal says so.
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    Refuse("standard input is not a console; kalvor --batch reads the answers from standard input");
    return nullptr;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode) ||
      !GetConsoleScreenBufferInfo(output, &info)) {
    Refuse("standard output is not a console; kalvor --batch writes a plain transcript there");
    return nullptr;
  }
  int columns = 0;
  int rows = 0;
  WindowSize(info, columns, rows);
  if (!SizeFits(columns, rows)) {
    Refuse("the console window has " + std::to_string(columns) + " columns and " +
           std::to_string(rows) + " rows; at least 80 x 24 are needed");
    return nullptr;
  }
  if (columns > kLargestSide) columns = kLargestSide;
  if (rows > kLargestSide) rows = kLargestSide;
  auto platform = std::make_unique<ConsolePlatform>(
      input, output, info, static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows));
  if (!platform->Start()) return nullptr;
  PlatformOpen = true;
  return platform;
}
