// TerminalPlatform: the platform on the terminal behind standard input and
// output. A thin shell over termios, sigaction, poll, read and write; what
// to send and how to read keys is decided by terminal_render and
// terminal_keys. Owns the terminal's saved state and the signal flags.
#include "platform/terminal_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/stop_signals.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_charset.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_presenter.h"
#include "platform/terminal_render.h"
#include "platform/terminal_size.h"
#include "text/control_bytes.h"
#include "text/interrupted_calls.h"
#include "text/program_stop.h"
#include "text/text_file.h"

const NumberedSourceFile ThisFile(25);

namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;
constexpr int kLargestSide = 255;

// Set by the signal handlers, read and cleared by the program thread.
volatile std::sig_atomic_t InterruptSeen = 0;
volatile std::sig_atomic_t StopSignalSeen = 0;
volatile std::sig_atomic_t ResizeSeen = 0;
volatile std::sig_atomic_t SuspendSeen = 0;   // SIGTSTP: a job-control stop asked for
volatile std::sig_atomic_t ContinueSeen = 0;  // SIGCONT: the terminal may have changed meanwhile
// A second, private description of the terminal that never waits, for the
// writes made once a stop is due: a terminal that takes nothing more (a
// stalled connection) must not keep the program from ending. The shared
// description stays blocking, as the shell expects it.
int StopOutput = -1;
// How long a stop waits for a slow terminal to take the last picture: well
// inside the second in which a stop with a stalled terminal must end.
constexpr int kStopGraceMs = 600;
// How often work that waits for nothing looks whether the terminal is gone.
constexpr std::uint64_t kInputLookMs = 100;

// What a crash handler needs to put the terminal back, prepared at start
// because nothing may be built inside a signal handler.
termios SavedTermios;
volatile std::sig_atomic_t SavedTermiosValid = 0;
char CrashRestoreBytes[128];
std::size_t CrashRestoreLength = 0;
bool PlatformOpen = false;

void OnSignal(int signal_number) {
  if (signal_number == SIGINT) {
    InterruptSeen = 1;
  } else if (signal_number == SIGWINCH) {
    ResizeSeen = 1;
  } else if (signal_number == SIGTSTP) {
    SuspendSeen = 1;
  } else if (signal_number == SIGCONT) {
    ContinueSeen = 1;
  } else if (StopSignalSeen == 0) {
    StopSignalSeen = signal_number;
  }
  WakeFromSignal();  // leaves errno as it was
}

// Async-signal-safe: unlinkat, write, tcsetattr and raise only.
void OnCrash(int signal_number) {
  // The new REDOVO.CNF is unfinished, or complete but not yet in place: a
  // named one would stay beside the target.
  RemoveUnfinishedFilesInSignal();
  if (SavedTermiosValid) {
    const int output = StopOutput >= 0 ? StopOutput : kOutput;
    [[maybe_unused]] const ssize_t ignored = write(output, CrashRestoreBytes, CrashRestoreLength);
    RetryInterrupted([] { return tcsetattr(kInput, TCSANOW, &SavedTermios); });
  }
  // SA_RESETHAND has put the default action back: the signal, raised again,
  // ends the process as it would have without this handler.
  raise(signal_number);
}

std::uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// More than loading a terminfo entry takes, tables and all.
constexpr std::size_t kTerminfoRoom = 1 << 20;

// Without it the probe below may count against the commit limit too, which
// only makes it more cautious.
#ifdef KALVOR_HAS_MAP_NORESERVE
constexpr int kNoSwapReserved = MAP_NORESERVE;
#else
constexpr int kNoSwapReserved = 0;
#endif

// True when bytes of address space can still be had (a ulimit -v may say
// otherwise); a reservation that is given back at once, never touched.
bool AddressSpaceLeft(std::size_t bytes) {
  void* room =
      mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | kNoSwapReserved, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, bytes);
  return true;
}

// The terminal's size, columns and rows; a side it does not report (a
// serial line) is the entry's.
void ReadTerminalSize(const TerminalCaps& caps, int& columns, int& rows) {
  columns = 0;
  rows = 0;
  winsize size{};
  if (ioctl(kOutput, TIOCGWINSZ, &size) == 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  if (columns == 0) columns = caps.entry_columns;
  if (rows == 0) rows = caps.entry_rows;
}

// A new description of the terminal of standard output, opened to write
// without waiting; -1 where it cannot be had. The controlling terminal is
// the quick way to it where it is that terminal; ttyname, which looks
// through /proc and /dev, finds any other.
int OpenOutputAgain() {
  constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
#ifdef TIOCGDEV
  struct stat output {};
  if (fstat(kOutput, &output) == 0) {
    const int controlling = open("/dev/tty", kFlags);
    if (controlling >= 0) {
      // /dev/tty's own device number stands for any terminal: the number of
      // the terminal behind it is asked for.
      unsigned int device = 0;
      if (ioctl(controlling, TIOCGDEV, &device) == 0 && device == output.st_rdev) {
        return controlling;
      }
      close(controlling);
    }
  }
#endif
  const char* name = ttyname(kOutput);
  return name != nullptr ? open(name, kFlags) : -1;
}

// Builds nothing: a refusal for want of memory must not need any.
void Refuse(std::string_view reason) {
  std::fprintf(stderr, "kalvor: %.*s\n", static_cast<int>(reason.size()), reason.data());
}

class TerminalPlatform final : public Platform {
 public:
  TerminalPlatform(TerminalCaps&& caps, std::uint8_t columns, std::uint8_t rows,
                   const termios& original)
      : caps_(std::move(caps)), columns_(columns), rows_(rows), original_(original) {
    ForgetPresented(presenter_, columns, rows);
    if (ErasesAsBackspace(original.c_cc[VERASE])) decoder_.erase_byte = original.c_cc[VERASE];
    decoder_.utf8 = caps_.Charset().utf8;
    decoder_.eight_bit = caps_.Charset().typed;
  }

  ~TerminalPlatform() override { Finish({}); }

  // Takes the terminal over; false (nothing changed) when that fails.
  bool Start() {
    if (!OpenWakePipe()) {
      Refuse(std::string("cannot create a pipe: ") + std::strerror(errno));
      return false;
    }
    InterruptSeen = 0;
    StopSignalSeen = 0;
    ResizeSeen = 0;
    SuspendSeen = 0;
    ContinueSeen = 0;
    SavedTermios = original_;
    const std::string restore = RenderFinish(caps_);
    CrashRestoreLength = restore.size() < sizeof CrashRestoreBytes ? restore.size() : 0;
    std::memcpy(CrashRestoreBytes, restore.data(), CrashRestoreLength);
    SavedTermiosValid = 1;
    StopOutput = OpenOutputAgain();
    InstallHandlers();

    termios raw = original_;
    // No echo: the console echoes typed characters itself, inside its window.
    // No canonical input: every key is read as it is typed.
    // No IEXTEN: Ctrl-V and Ctrl-O reach the program instead of the driver.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    // ISIG stays on for the interrupt key alone (the break, as SIGINT); the
    // quit and suspend characters are switched off below.
    raw.c_lflag |= ISIG;
    // NOFLSH: the interrupt must not throw away output the renderer counts
    // as shown.
    raw.c_lflag |= NOFLSH;
    // No IXON/IXOFF: Ctrl-S and Ctrl-Q are editing keys, not flow control.
    // No ICRNL, INLCR, IGNCR: Enter arrives as it was typed.
    // No ISTRIP, PARMRK, INPCK: all eight bits of UTF-8 input get through.
    // BRKINT stays as found: a break on a serial line is a break key too.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP |
                                          PARMRK | INPCK);
    // No OPOST: a line feed in a cursor move must not become CR LF.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Eight data bits for UTF-8 both ways.
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    // A read returns as soon as one byte is there; poll says when.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (RetryInterrupted([&] { return tcsetattr(kInput, TCSADRAIN, &raw); }) != 0) {
      Refuse(std::string("cannot set the terminal's modes: ") + std::strerror(errno));
      RestoreHandlers();
      SavedTermiosValid = 0;
      ClosePipe();
      return false;
    }
    raw_ = raw;
    started_ = true;
    last_bytes_ms_ = NowMs();
    Write(RenderStart(caps_));
    return true;
  }

  DisplayDescription Describe() const override {
    return DisplayDescription{caps_.mode, columns_, rows_, false};
  }

  void Attach(VideoCells& picture, void (*on_break)()) override {
    picture_ = &picture;
    break_handler_ = on_break;
  }

  void Beep() override { presenter_.bell_pending = true; }

  // A look without a wait draws nothing: the picture may be half changed
  // (a window closed, the next not yet open); it is drawn once the program
  // waits or pauses.
  // Keys already read are taken without a look at the terminal; the signal
  // flags are looked at either way.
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
      // A stop is due and no key will come: the caller acts on the stop.
      if (PendingStopSignal() != 0) return Keystroke{0, 0};
      Present();
      Pump(WaitTimeout());
    }
  }

  // Returns at once, drawing nothing, when a keystroke is already read or a
  // stop is due. Else one poll, which returns at once when input or a
  // signal is already there: the picture goes out first. Only after a read
  // that filled its buffer (keys typed ahead in a burst) does a look come
  // first, so that keys still waiting are taken without a picture between.
  void WaitForInput() override {
    TakeSignals();
    if (KeyReady() < 0 && input_backlog_) Pump(0);
    if (KeyReady() >= 0 || PendingStopSignal() != 0) return;
    Present();
    if (PendingStopSignal() != 0) return;
    Pump(WaitTimeout());
  }

  void Sleep(std::uint16_t milliseconds) override {
    Present();
    const std::uint64_t deadline = NowMs() + milliseconds;
    const unsigned breaks_before = breaks_taken_;
    for (;;) {
      // The break ends the pause: the program acts on it at once.
      if (PendingStopSignal() != 0 || breaks_taken_ != breaks_before) return;
      const std::uint64_t now = NowMs();
      if (now >= deadline) return;
      int timeout = static_cast<int>(deadline - now);
      const int key_timeout = WaitTimeout();
      if (key_timeout >= 0 && key_timeout < timeout) timeout = key_timeout;
      // Keys typed during the pause are read and kept, as the PC's
      // type-ahead buffer keeps them.
      Pump(timeout);
      if (repaint_) Present();
    }
  }

  void CheckSignals() override {
    // Flags only, as a rule: no system call while nothing arrived, so that
    // reading a file can ask at every buffer. A terminal that went away
    // sends no signal when a shell that ignores the hangup leads it, so its
    // input is looked at too, a few times a second.
    const bool flagged = InterruptSeen != 0 || StopSignalSeen != 0 || ResizeSeen != 0 ||
                         SuspendSeen != 0 || ContinueSeen != 0;
    const std::uint64_t now = NowMs();
    if (flagged || now >= next_input_look_ms_) {
      next_input_look_ms_ = now + kInputLookMs;
      Pump(0);
    }
  }

  int PendingStopSignal() const override { return StopSignalSeen; }

  void Present() override { Present(false); }

  void Finish(std::string_view last_words) override {
    if (!started_) return;
    try {
      Present(true);
      Write(RenderFinish(caps_, presenter_.shown));
    } catch (const std::bad_alloc&) {
      // No memory for the last picture: the prepared bytes still leave the
      // terminal's colours, cursor and margins as they were.
      Write(std::string_view(CrashRestoreBytes, CrashRestoreLength));
    }
    // Draining would wait without end for a terminal that takes nothing; on
    // a stop the bytes already written have had their output processing.
    // The handlers do not restart calls, and a signal during the drain would
    // otherwise leave the terminal raw: asked again, and at once if that
    // signal was a stop.
    RetryInterrupted([&] {
      return tcsetattr(kInput, StopSignalSeen != 0 || output_stalled_ ? TCSANOW : TCSADRAIN,
                       &original_);
    });
    Leave(last_words);
    SavedTermiosValid = 0;
    RestoreHandlers();
    ClosePipe();
    started_ = false;
    PlatformOpen = false;
  }

 private:
  void InstallHandlers() {
    // The actions replaced are kept in one block sized for all of them: a
    // vector grown step by step would leave its smaller blocks behind on
    // the heap's fresh pages.
    saved_actions_.Reserve(4 + std::size(kFurtherStopSignals) + 2 + std::size(kCrashSignals) +
                           std::size(kFurtherCrashSignals));
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal_number : {SIGINT, SIGWINCH, kStopSignals[0], kStopSignals[1]}) {
      Install(signal_number, action);
    }
    for (int signal_number : kFurtherStopSignals) Install(signal_number, action, true);
    Install(SIGTSTP, action, true);
    Install(SIGCONT, action);
    struct sigaction crash = {};
    crash.sa_handler = OnCrash;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND;
    for (int signal_number : kCrashSignals) Install(signal_number, crash);
    for (int signal_number : kFurtherCrashSignals) Install(signal_number, crash, true);
  }

  void Install(int signal_number, const struct sigaction& action, bool unless_ignored = false) {
    saved_actions_.Install(signal_number, action, unless_ignored);
  }

  void RestoreHandlers() { saved_actions_.RestoreAll(); }

  void ClosePipe() {
    CloseWakePipe();
    if (StopOutput >= 0) close(StopOutput);
    StopOutput = -1;
  }

  // With the terminal's own modes back: last_words where the cursor stands,
  // then the cursor below the picture, so that neither they nor the shell's
  // prompt land inside a frame.
  void Leave(std::string_view last_words) {
    try {
      Write(RenderLeave(presenter_.shown, last_words, caps_));
    } catch (const std::bad_alloc&) {
      Write(last_words);
    }
  }

  // Nothing to present before the console has handed over its picture.
  void Present(bool leaving) {
    if (!started_ || picture_ == nullptr) return;
    repaint_ = false;
    Write(PresentUpdate(
        presenter_,
        WantedPicture(picture_->cells.data(), picture_->cursor, picture_->shape, leaving), caps_));
  }

  // One write for the whole update; a short write is continued, a terminal
  // that went away counts as a hangup. Once a stop is due (the signal also
  // breaks off a write that waits), the rest goes through the private
  // description, as far as the terminal takes it within the grace time.
  void Write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && !output_broken_ && !output_stalled_) {
      // The break stops this program as a stop signal does.
      const bool stop_due = StopSignalSeen != 0 || InterruptSeen != 0 || breaks_taken_ != 0;
      const bool stopping = stop_due && StopOutput >= 0;
      const int output = stopping ? StopOutput : kOutput;
      if (stopping && !AwaitRoomBeforeStop()) {
        output_stalled_ = true;
        break;
      }
      const ssize_t written = write(output, bytes.data() + done, bytes.size() - done);
      if (written > 0) {
        done += static_cast<std::size_t>(written);
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (written < 0 && errno == EAGAIN) {
        // Stopping, the wait is the one with the grace time, above.
        if (stopping) continue;
        pollfd out{kOutput, POLLOUT, 0};
        poll(&out, 1, -1);
      } else {
        output_broken_ = true;
        if (StopSignalSeen == 0) StopSignalSeen = SIGHUP;
      }
    }
  }

  // Waits until the terminal takes more output or the stop's grace time is
  // over; false when it is over.
  bool AwaitRoomBeforeStop() {
    if (stop_deadline_ms_ == 0) stop_deadline_ms_ = NowMs() + kStopGraceMs;
    for (;;) {
      const std::uint64_t now = NowMs();
      const int left = now >= stop_deadline_ms_ ? 0 : static_cast<int>(stop_deadline_ms_ - now);
      pollfd out{StopOutput, POLLOUT, 0};
      const int ready = poll(&out, 1, left);
      // A hangup or an error is found by the write that follows.
      if (ready > 0) return true;
      if (ready == 0 || errno != EINTR) return false;
    }
  }

  // The position in keys_ of the keystroke that may be taken now, or -1:
  // while the terminal is too small, the keys typed wait for the picture.
  int KeyReady() const { return KeyToTake(keys_, PictureHeld(presenter_)); }

  // The terminal may have a new size: it is read, and all of the picture,
  // or the size notice, is drawn at the next update.
  void TakeNewSize() {
    int columns = 0;
    int rows = 0;
    ReadTerminalSize(caps_, columns, rows);
    const bool was_held = PictureHeld(presenter_);
    ResizePresented(presenter_, columns, rows);
    repaint_ = true;
    // The picture comes back before the keys that waited for it are acted
    // on, so that the operator sees what they answer.
    if (was_held && !PictureHeld(presenter_)) Present();
  }

  // Milliseconds until an unfinished key sequence must be settled; -1 when
  // nothing waits (the poll then has no timeout at all).
  int WaitTimeout() const {
    if (!DecoderWaiting(decoder_)) return -1;
    const std::uint64_t waited = NowMs() - last_bytes_ms_;
    return waited >= kEscapeDelayMs ? 0 : static_cast<int>(kEscapeDelayMs - waited);
  }

  // Acts on what the signal handlers noted; flags only, no system call
  // unless a signal came.
  void TakeSignals() {
    if (InterruptSeen) {
      InterruptSeen = 0;
      ++breaks_taken_;
      keys_.push_back(Keystroke{0, 0});
      if (break_handler_ != nullptr) break_handler_();
    }
    if (ResizeSeen) {
      ResizeSeen = 0;
      TakeNewSize();
    }
    if (SuspendSeen) {
      SuspendSeen = 0;
      Suspend();
    }
    if (ContinueSeen) {
      // Continued after a stop that could not be caught (SIGSTOP): whoever
      // had the terminal meanwhile may have changed its modes and picture.
      ContinueSeen = 0;
      TakeTerminalAgain();
    }
  }

  // A job-control stop: the terminal goes back to the shell as at the end,
  // the process stops, and once continued takes the terminal over again.
  void Suspend() {
    Present(true);
    Write(RenderFinish(caps_, presenter_.shown));
    RetryInterrupted([&] { return tcsetattr(kInput, TCSADRAIN, &original_); });
    // The shell says that the job stopped: below the picture, too.
    Leave({});
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction own = {};
    sigaction(SIGTSTP, &stop, &own);
    // Stops here; returns at once where the stop is not allowed (a process
    // group without a shell to bring it back).
    raise(SIGTSTP);
    sigaction(SIGTSTP, &own, nullptr);
    ContinueSeen = 0;
    TakeTerminalAgain();
  }

  // The program's modes again, and all of its picture at the next update.
  void TakeTerminalAgain() {
    RetryInterrupted([&] { return tcsetattr(kInput, TCSADRAIN, &raw_); });
    Write(RenderStart(caps_));
    TakeNewSize();
  }

  void InputEnded() {
    input_closed_ = true;
    // The terminal went away: stop as on a hangup, and never poll it again.
    if (StopSignalSeen == 0) StopSignalSeen = SIGHUP;
  }

  // Waits up to timeout_ms (-1: without limit) for input or a signal, then
  // reads what came and decodes it.
  void Pump(int timeout_ms) {
    pollfd fds[2];
    nfds_t count = 0;
    const bool has_pipe = WakePipeReadEnd() >= 0;
    if (has_pipe) fds[count++] = {WakePipeReadEnd(), POLLIN, 0};
    const nfds_t input_slot = count;
    if (!input_closed_) fds[count++] = {kInput, POLLIN, 0};
    if (PendingStopSignal() != 0) timeout_ms = 0;
    const int ready = poll(fds, count, timeout_ms);
    // A signal that broke off the poll left its byte: the next poll finds
    // it at once and empties the pipe. It is emptied only then, so that a
    // wait without a signal costs no read.
    if (ready > 0 && has_pipe && (fds[0].revents & POLLIN)) DrainWakePipe();
    TakeSignals();
    bool read_any = false;
    if (ready > 0 && !input_closed_) {
      const short events = fds[input_slot].revents;
      if (events & POLLIN) {
        char buffer[256];
        const ssize_t got = read(kInput, buffer, sizeof buffer);
        input_backlog_ = got == static_cast<ssize_t>(sizeof buffer);
        if (got > 0) {
          const std::uint64_t now = NowMs();
          DecodeInto(std::string_view(buffer, static_cast<std::size_t>(got)), now - last_bytes_ms_);
          last_bytes_ms_ = now;
          read_any = true;
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          InputEnded();
        }
      } else if (events & (POLLHUP | POLLERR | POLLNVAL)) {
        InputEnded();
      }
    }
    if (!read_any && DecoderWaiting(decoder_)) DecodeInto({}, NowMs() - last_bytes_ms_);
  }

  void DecodeInto(std::string_view bytes, std::uint64_t elapsed_ms) {
    std::vector<Keystroke> decoded;
    const auto elapsed =
        static_cast<std::uint32_t>(elapsed_ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : elapsed_ms);
    DecodeKeys(decoder_, bytes, elapsed, decoded);
    keys_.insert(keys_.end(), decoded.begin(), decoded.end());
  }

  const TerminalCaps caps_;
  const std::uint8_t columns_;
  const std::uint8_t rows_;
  const termios original_;
  termios raw_{};                        // the modes the program runs in, set again after a stop
  const VideoCells* picture_ = nullptr;  // the console's, from Attach on
  TerminalPresenter presenter_;
  KeyDecoder decoder_;
  std::deque<Keystroke> keys_;
  SignalActions saved_actions_;
  void (*break_handler_)() = nullptr;
  std::uint64_t last_bytes_ms_ = 0;
  bool started_ = false;
  bool repaint_ = false;
  bool input_closed_ = false;
  bool input_backlog_ = false;  // the last read filled its buffer: more may wait
  bool output_broken_ = false;
  bool output_stalled_ = false;           // a stop dropped what the terminal would not take
  unsigned breaks_taken_ = 0;             // breaks the handler has been told of
  std::uint64_t next_input_look_ms_ = 0;  // when CheckSignals next looks at the input
  std::uint64_t stop_deadline_ms_ = 0;    // end of the stop's grace time, once begun
};

}  // namespace

std::unique_ptr<Platform> OpenTerminalPlatform() {
  if (PlatformOpen) {
    Refuse("the terminal is already in use by this program");
    return nullptr;
  }
  // A script or a pipe is what the batch run is for: the refusal says so.
  if (!isatty(kInput)) {
    Refuse(
        "standard input is not a terminal; kalvor --batch reads the answers from standard "
        "input");
    return nullptr;
  }
  if (!isatty(kOutput)) {
    Refuse("standard output is not a terminal; kalvor --batch writes a plain transcript there");
    return nullptr;
  }
  // The terminfo library does not survive memory that runs out while it
  // loads an entry (it uses the failed allocation), so room for it is made
  // sure of first.
  if (!AddressSpaceLeft(kTerminfoRoom)) {
    Refuse("not enough memory to start");
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  // Made on the heap until the platform takes them: on the stack, the table
  // would put the terminfo library's own stack pages that much deeper, each
  // one more page the program touches.
  const auto loaded = std::make_unique<TerminalCaps>();
  TerminalCaps& caps = *loaded;
  if (LoadTerminalCaps(term, std::getenv("NO_COLOR"), caps) == CapsLoad::NoAddressing) {
    Refuse(std::string("the terminal \"") + (term != nullptr ? term : "") +
           "\" cannot place the cursor");
    return nullptr;
  }
  // The locale's character set, with the entry's line-drawing set for the
  // frame lines it lacks: worked out once, here. The caps came loaded with
  // the UTF-8 one.
  if (const std::string codeset = LocaleCodeset(); !IsUtf8Codeset(codeset)) {
    caps.MakeCharset(codeset);
  }
  int columns = 0;
  int rows = 0;
  ReadTerminalSize(caps, columns, rows);
  if (!SizeFits(columns, rows)) {
    Refuse("the terminal has " + std::to_string(columns) + " columns and " + std::to_string(rows) +
           " rows; at least 80 x 24 are needed");
    return nullptr;
  }
  if (columns > kLargestSide) columns = kLargestSide;
  if (rows > kLargestSide) rows = kLargestSide;
  termios original{};
  if (tcgetattr(kInput, &original) != 0) {
    Refuse(std::string("cannot read the terminal's modes: ") + std::strerror(errno));
    return nullptr;
  }
  // The caps are moved, not copied: their strings are not made twice.
  auto platform =
      std::make_unique<TerminalPlatform>(std::move(caps), static_cast<std::uint8_t>(columns),
                                         static_cast<std::uint8_t>(rows), original);
  if (!platform->Start()) return nullptr;
  PlatformOpen = true;
  return platform;
}
