// PtyTerminal: the child in a pseudo-terminal, its output read with a deadline
// into libvterm, keys written to the master side, termios read through a
// slave descriptor the parent keeps; and ScratchDirectory for the runs.
#include "e2e/pty_terminal.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Runs a program inside a pseudo-terminal and shows a test what a user would see. Start builds the
// emulator, opens the terminal and forks; from then on Pump reads the master and Feed passes the
// bytes to libvterm, whose callbacks record titles, modes, bells and unhandled sequences. Nothing
// reads in the background: the screen advances while WaitUntil, Type, WaitForExit or Pump runs.
// Reap turns pid_ back to -1 and fills end_, and later calls rely on that to know that the child
// is gone. Rows and columns count from 1 here, from 0 in libvterm.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Appends code point as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // For example, U+20AC takes this branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give the bytes
    // E2 82 AC.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The caller decides whether the colour is the default, because libvterm has separate tests for
// foreground and background. A direct RGB colour becomes -2, which no palette index can equal, so
// two different RGB colours look the same in a comparison.
CellColour ColourOf(const VTermColor& colour, bool is_default) {
  if (is_default) return CellColour{};
  if (VTERM_COLOR_IS_INDEXED(&colour)) return CellColour{false, colour.indexed.idx};
  return CellColour{false, -2};
}

// Copies the settings into plain values that can be compared later, all NCCS control characters
// included.
TermiosSnapshot Snapshot(const struct termios& modes) {
  TermiosSnapshot snapshot;
  snapshot.iflag = modes.c_iflag;
  snapshot.oflag = modes.c_oflag;
  snapshot.cflag = modes.c_cflag;
  snapshot.lflag = modes.c_lflag;
  snapshot.cc.assign(modes.c_cc, modes.c_cc + NCCS);
  return snapshot;
}

// Names for the c_cc slots a failure message is likeliest to name.
std::string ControlCharName(size_t slot) {
  struct Named {
    size_t slot;
    const char* name;
  };
  static const Named names[] = {
      {VINTR, "VINTR"}, {VQUIT, "VQUIT"}, {VERASE, "VERASE"}, {VKILL, "VKILL"},
      {VEOF, "VEOF"},   {VTIME, "VTIME"}, {VMIN, "VMIN"},     {VSTART, "VSTART"},
      {VSTOP, "VSTOP"}, {VSUSP, "VSUSP"}, {VLNEXT, "VLNEXT"}, {VWERASE, "VWERASE"},
  };
  for (const Named& n : names)
    if (n.slot == slot) return std::string("c_cc[") + n.name + "]";
  // A slot without a name in the table keeps its number, so slot 20 gives "c_cc[20]".
  return "c_cc[" + std::to_string(slot) + "]";
}

// Expects an end that Reap has filled in: whatever did not exit normally is described by its
// signal.
std::string DescribeEnd(const ChildEnd& end) {
  if (end.exited) return "exited with status " + std::to_string(end.exit_code);
  return "killed by signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) + ")";
}

}  // namespace

// Returns the names of the fields that differ, flag words first and then control characters by
// slot; an empty result means equal settings.
std::vector<std::string> TermiosDifferences(const TermiosSnapshot& before,
                                            const TermiosSnapshot& after) {
  std::vector<std::string> differences;
  if (before.iflag != after.iflag) differences.push_back("c_iflag");
  if (before.oflag != after.oflag) differences.push_back("c_oflag");
  if (before.cflag != after.cflag) differences.push_back("c_cflag");
  if (before.lflag != after.lflag) differences.push_back("c_lflag");
  const size_t slots = std::max(before.cc.size(), after.cc.size());
  for (size_t slot = 0; slot < slots; ++slot) {
    // A slot that one side lacks counts as -1. Control characters are unsigned, so -1 differs from
    // every real value and the slot is reported.
    const int old_value = slot < before.cc.size() ? before.cc[slot] : -1;
    const int new_value = slot < after.cc.size() ? after.cc[slot] : -1;
    if (old_value != new_value) differences.push_back(ControlCharName(slot));
  }
  return differences;
}

std::vector<std::string> ModesDifferences(const EmulatorModes& before, const EmulatorModes& after) {
  std::vector<std::string> differences;
  // Generic, because the fields have different types: strings, flags and numbers. It records the
  // name alone, so a caller that wants the values must print them itself.
  const auto compare = [&](const char* name, const auto& old_value, const auto& new_value) {
    if (old_value != new_value) differences.push_back(name);
  };
  compare("title", before.title, after.title);
  compare("icon_name", before.icon_name, after.icon_name);
  compare("alternate_screen", before.alternate_screen, after.alternate_screen);
  compare("reverse_video", before.reverse_video, after.reverse_video);
  compare("mouse", before.mouse, after.mouse);
  compare("up_key", before.up_key, after.up_key);
  compare("keypad_five_key", before.keypad_five_key, after.keypad_five_key);
  compare("enter_key", before.enter_key, after.enter_key);
  compare("paste_start", before.paste_start, after.paste_start);
  compare("default_foreground", before.default_foreground, after.default_foreground);
  compare("default_background", before.default_background, after.default_background);
  return differences;
}

PtyTerminal::PtyTerminal() = default;

// The child goes first, while its terminal is still open, and is reaped so that no zombie stays
// behind. The emulator can be freed last because KillChild feeds it nothing.
PtyTerminal::~PtyTerminal() {
  KillChild();
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

// Called by libvterm during vterm_input_write and the reset in Start, with the object as user.
// Each property overwrites the last value, so the fields hold the current state and no history.
// Returning 1 tells libvterm that the property was handled, also for those ignored here.
int PtyTerminal::OnTermProp(int prop, void* value, void* user) {
  auto* self = static_cast<PtyTerminal*>(user);
  const VTermValue& v = *static_cast<VTermValue*>(value);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      self->cursor_visible_ = v.boolean != 0;
      break;
    case VTERM_PROP_TITLE:
      self->title_ = v.string != nullptr ? v.string : "";
      break;
    case VTERM_PROP_ICONNAME:
      self->icon_name_ = v.string != nullptr ? v.string : "";
      break;
    case VTERM_PROP_ALTSCREEN:
      self->alternate_screen_ = v.boolean != 0;
      break;
    case VTERM_PROP_REVERSE:
      self->reverse_video_ = v.boolean != 0;
      break;
    case VTERM_PROP_MOUSE:
      self->mouse_ = v.number;
      break;
    default:
      break;
  }
  return 1;
}

// Takes the recorded properties and finds the rest by asking the emulator to encode keys. The
// cursor key mode, for instance, shows in up_key: ESC [ A normally, ESC O A in application mode.
// Before Start the recorded fields alone are filled in.
EmulatorModes PtyTerminal::Modes() {
  EmulatorModes modes;
  modes.title = title_;
  modes.icon_name = icon_name_;
  modes.alternate_screen = alternate_screen_;
  modes.reverse_video = reverse_video_;
  modes.mouse = mouse_;
  if (vterm_ == nullptr) return modes;
  // The emulator encodes a key by its modes; the bytes are caught here
  // instead of going to the child.
  std::string answer;
  // While this pointer is set, the output callback appends to answer and sends nothing to the
  // child. It points to a local variable, so it must be null again before the function returns.
  key_probe_ = &answer;
  const auto key_bytes = [&](VTermKey key) {
    answer.clear();
    vterm_keyboard_key(vterm_, key, VTERM_MOD_NONE);
    return answer;
  };
  modes.up_key = key_bytes(VTERM_KEY_UP);
  modes.keypad_five_key = key_bytes(VTERM_KEY_KP_5);
  modes.enter_key = key_bytes(VTERM_KEY_ENTER);
  // The paste start marker is produced when bracketed paste is on; otherwise nothing is written
  // and paste_start stays empty.
  answer.clear();
  vterm_keyboard_start_paste(vterm_);
  modes.paste_start = answer;
  // Ends the paste begun above while the probe is still set, so the end marker does not reach the
  // child either. paste_start was copied before and is not changed by it.
  vterm_keyboard_end_paste(vterm_);
  key_probe_ = nullptr;
  VTermState* state = vterm_obtain_state(vterm_);
  VTermColor foreground{}, background{};
  vterm_state_get_default_colors(state, &foreground, &background);
  // A default colour may be held as a palette index, which has no red, green and blue to read
  // until it is converted.
  vterm_state_convert_color_to_rgb(state, &foreground);
  vterm_state_convert_color_to_rgb(state, &background);
  const auto rgb = [](const VTermColor& c) {
    // Packs as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456.
    return std::uint32_t{c.rgb.red} << 16 | std::uint32_t{c.rgb.green} << 8 | c.rgb.blue;
  };
  modes.default_foreground = rgb(foreground);
  modes.default_background = rgb(background);
  return modes;
}

// Success means that the fork worked, not that the program ran: a failed chdir or execve shows
// later as an exit status. The order matters: callbacks before the reset, the terminal settings
// read before the fork, and all allocation before the fork.
testing::AssertionResult PtyTerminal::Start(const std::vector<std::string>& argv,
                                            const PtyOptions& options) {
  // An open master counts as started even when the child has ended, because the screen and the
  // terminal are still in use for inspection.
  if (pid_ > 0 || master_ >= 0) return testing::AssertionFailure() << "already started";
  if (argv.empty()) return testing::AssertionFailure() << "no program";
  if (options.user && geteuid() != 0)
    return testing::AssertionFailure() << "only root can start a child as another user";
  columns_ = options.columns;
  rows_ = options.rows;

  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer and does not copy the table. One table serves all
  // objects; the user pointer passed beside it tells them apart.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      return OnTermProp(prop, value, user);
    };
    c.bell = [](void* user) {
      ++static_cast<PtyTerminal*>(user)->bells_;
      return 1;
    };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // What the emulator does not act on is kept, so that a test can tell that
  // nothing unexpected reached it.
  static const VTermParserCallbacks fallbacks = [] {
    VTermParserCallbacks f{};
    f.control = [](unsigned char control, void* user) {
      char text[16];
      std::snprintf(text, sizeof text, "control %02x", control);
      static_cast<PtyTerminal*>(user)->unhandled_.push_back(text);
      return 1;
    };
    f.csi = [](const char* leader, const long args[], int count, const char* intermediates,
               char command, void* user) {
      std::string text = std::string("csi ") + (leader != nullptr ? leader : "");
      for (int i = 0; i < count; ++i) {
        if (i > 0) text += ';';
        // A missing parameter leaves its place empty, and CSI_ARG strips the flag bit libvterm
        // keeps in the number. Arguments of missing and 5 with command x thus give "csi ;5x".
        if (!CSI_ARG_IS_MISSING(args[i])) text += std::to_string(CSI_ARG(args[i]));
      }
      text += std::string(intermediates != nullptr ? intermediates : "") + command;
      static_cast<PtyTerminal*>(user)->unhandled_.push_back(text);
      return 1;
    };
    f.osc = [](const char* command, size_t length, void* user) {
      // The length is passed on because libvterm hands over a piece of its input, which need not
      // end in a null byte.
      static_cast<PtyTerminal*>(user)->unhandled_.push_back("osc " + std::string(command, length));
      return 1;
    };
    f.dcs = [](const char* command, size_t length, void* user) {
      static_cast<PtyTerminal*>(user)->unhandled_.push_back("dcs " + std::string(command, length));
      return 1;
    };
    return f;
  }();
  vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks, this);
  // With a second buffer the emulator reports a switch to the alternate screen.
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm needs a reset before first use. The callbacks are already in place, so the starting
  // properties, such as the visible cursor, arrive through OnTermProp.
  vterm_screen_reset(screen_, 1);
  // Answers to queries (cursor position reports and the like) go back as input.
  vterm_output_set_callback(
      vterm_,
      [](const char* bytes, size_t count, void* user) {
        auto* self = static_cast<PtyTerminal*>(user);
        if (self->key_probe_ != nullptr) {
          self->key_probe_->append(bytes, count);
          return;
        }
        // Kept as well as sent, so a test can see what the emulator replied. The result of the
        // write is dropped on purpose: the callback has no way to report it.
        self->answers_.append(bytes, count);
        if (self->master_ >= 0) (void)!write(self->master_, bytes, count);
      },
      this);

  // The same size goes to the emulator and to the kernel; if they differed, a child that asks for
  // its window size would draw for another screen.
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns_);
  size.ws_row = static_cast<unsigned short>(rows_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
    return testing::AssertionFailure() << "openpty: " << strerror(errno);
  // Keeps both descriptors out of other programs the test process may execute. The copies made by
  // dup2 in the child do not inherit the flag, so its standard streams survive execve.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // The master is ours alone, so it may be non-blocking: reads and writes
  // are driven by poll with a deadline.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Read before the fork, so the child cannot have changed anything yet. This is the baseline for
  // TermiosDifferences.
  struct termios modes {};
  if (tcgetattr(slave_, &modes) != 0)
    return testing::AssertionFailure() << "tcgetattr: " << strerror(errno);
  termios_before_ = Snapshot(modes);

  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are made.
  std::vector<std::string> environment;
  // The child inherits the runner's environment except what would make results depend on where the
  // tests run. COLUMNS and LINES could also contradict the window size set above.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const bool dropped = text.starts_with("TERM=") || text.starts_with("NO_COLOR=") ||
                         text.starts_with("COLUMNS=") || text.starts_with("LINES=");
    if (!dropped) environment.emplace_back(text);
  }
  environment.push_back("TERM=" + options.term);
  for (const std::string& extra : options.environment) environment.push_back(extra);
  // Pointers are taken once the list of strings is complete. Adding another string afterwards
  // could move them and leave envp dangling.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // execve wants writable char pointers, so the constant arguments are copied.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);
  const std::string directory = options.working_directory.string();
  const ChildUser user = options.user.value_or(ChildUser{});

  pid_ = fork();
  if (pid_ < 0) return testing::AssertionFailure() << "fork: " << strerror(errno);
  if (pid_ == 0) {
    // Must come before TIOCSCTTY, since only a session leader can acquire a controlling terminal.
    // It also makes the child's process group number equal to its pid, which KillChild relies on.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    // Signals ignored or blocked by the test runner must not reach the child so.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGWINCH, SIGCHLD, SIGXFSZ})
      sigaction(s, &default_action, nullptr);
    // The signal mask and ignored signals both survive execve, so each has to be undone here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The terminal, the groups and the group while the child is still root:
    // once it takes the user, it can change none of them. A failure must not
    // leave the child running as root.
    if (options.user) {
      // The group argument of -1 leaves the terminal's group as it is; the owner alone changes.
      if (fchown(slave_, user.uid, static_cast<gid_t>(-1)) != 0 ||
          setgroups(user.groups.size(), user.groups.data()) != 0 || setgid(user.gid) != 0 ||
          setuid(user.uid) != 0)
        _exit(125);
    }
    // Only the terminal: descriptors the test runner leaked would count
    // against a descriptor limit the test sets.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // Done after the change of user, so the directory must be reachable with that user's rights.
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    // execve does not search PATH, so argv[0] must be a path. It returns only on failure.
    execve(argp[0], argp.data(), envp.data());
    // The three codes tell the stages apart: 125 for taking the user, 126 for the directory, 127
    // for the program. _exit skips the exit handlers and stream buffers copied from the test
    // process.
    _exit(127);
  }
  return testing::AssertionSuccess();
}

// The one way for child output into both the transcript and the emulator. ForgetScreen bypasses
// it, so its erase sequence is not in the transcript.
void PtyTerminal::Feed(const char* bytes, size_t count) {
  transcript_.append(bytes, count);
  vterm_input_write(vterm_, bytes, count);
  // Auto-margin mode (DECAWM, private mode 7) is not exposed by libvterm, so
  // it is followed here from the byte stream.
  // A sequence split across two reads is found when the second one comes.
  const size_t fresh = transcript_.size() - count;
  // The scan starts up to 16 bytes before the new data. If 100 bytes are held, ending in ESC [ ?,
  // and "7l" arrives, it starts at 84 and finds the ESC at 97. Reading old bytes again does no
  // harm: the scan runs forward, so the last switch in the stream still decides.
  const size_t start = fresh > 16 ? fresh - 16 : 0;
  for (size_t i = start; i < transcript_.size(); ++i) {
    if (transcript_[i] != '\x1b') continue;
    if (i + 2 >= transcript_.size() || transcript_[i + 1] != '[' || transcript_[i + 2] != '?')
      continue;
    size_t j = i + 3;
    // Starts with one zero so that there is always a number to extend. "25;7" goes from {0} to
    // {25}, then {25, 0}, then {25, 7}, and the 7 is found although it is not first.
    std::vector<int> params{0};
    while (j < transcript_.size() &&
           (std::isdigit(static_cast<unsigned char>(transcript_[j])) || transcript_[j] == ';')) {
      if (transcript_[j] == ';')
        params.push_back(0);
      else
        params.back() = params.back() * 10 + (transcript_[j] - '0');
      ++j;
    }
    // The data ends inside a sequence; the next Feed looks back and sees it whole.
    if (j >= transcript_.size()) break;
    if (transcript_[j] != 'h' && transcript_[j] != 'l') continue;
    if (std::find(params.begin(), params.end(), 7) != params.end())
      auto_margins_ = transcript_[j] == 'h';
  }
}

// Waits up to timeout for output and feeds what is there. True means that bytes were read; false
// covers a timeout, a failed poll and a closed terminal alike, so callers loop on true to drain.
bool PtyTerminal::Pump(std::chrono::milliseconds timeout) {
  if (master_ < 0 || output_held_) {
    // Nothing can come, or nothing is to be read; waiting out the time keeps
    // a caller's loop from spinning.
    if (timeout.count() > 0) poll(nullptr, 0, static_cast<int>(timeout.count()));
    return false;
  }
  struct pollfd watch {
    master_, POLLIN, 0
  };
  const int ready = poll(&watch, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  char buffer[8192];
  bool got_any = false;
  // Bounded, so a child that writes without end cannot hold the caller here.
  for (int reads = 0; reads < 64; ++reads) {
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count > 0) {
      Feed(buffer, static_cast<size_t>(count));
      got_any = true;
      continue;
    }
    break;  // EAGAIN: drained; EIO: the slave side is gone
  }
  return got_any;
}

// Collects the child's end if there is one. True means that no child is left to wait for, also
// when it was reaped earlier; end_ then keeps the values from that time.
bool PtyTerminal::Reap(bool block) {
  if (pid_ <= 0) return true;
  int status = 0;
  struct rusage usage {};
  // wait4 rather than waitpid, because it also returns the resources the child used.
  const pid_t reaped = wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
  if (reaped != pid_) return false;
  end_.exited = WIFEXITED(status);
  end_.exit_code = end_.exited ? WEXITSTATUS(status) : -1;
  end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  end_.usage = usage;
  end_.reaped_at = Clock::now();
  // Once reaped, the pid may be given to another process, so it must not be signalled again.
  pid_ = -1;
  return true;
}

void PtyTerminal::KillChild() {
  if (pid_ <= 0) return;
  // The child leads its own session and process group: whatever it started
  // in the terminal goes with it.
  kill(-pid_, SIGKILL);
  // Needed for a child that has not reached setsid yet: its own group does not exist then, and the
  // signal to the group finds nobody.
  kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so the blocking wait is for an end already under way.
  Reap(true);
}

// Looks at the condition before any waiting, so one that already holds succeeds even with a zero
// deadline. It fails early when the child ends, and kills the child when time runs out; after a
// failure there is no running child to go on with.
testing::AssertionResult PtyTerminal::WaitUntil(const std::function<bool()>& condition,
                                                std::string_view what,
                                                std::chrono::milliseconds deadline) {
  const Clock::time_point give_up = Clock::now() + deadline;
  for (;;) {
    if (condition()) return testing::AssertionSuccess();
    if (pid_ <= 0 || Reap(false)) {
      // The child is gone: take what it left in the terminal, then decide.
      while (Pump(std::chrono::milliseconds(50))) {
      }
      if (condition()) return testing::AssertionSuccess();
      return testing::AssertionFailure()
             << "waiting for " << what << ": the child " << DescribeEnd(end_) << "\n"
             << ScreenDump();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left.count() <= 0) {
      KillChild();
      return testing::AssertionFailure() << "waiting for " << what << ": no luck within "
                                         << deadline.count() << " ms; child killed\n"
                                         << ScreenDump();
    }
    // Slices of at most 100 ms let the loop notice the end of a silent child. With 250 ms left it
    // waits 100, looks again, and finally waits just the remainder.
    Pump(std::min(left, std::chrono::milliseconds(100)));
  }
}

// Searches each row by itself, so text that wraps onto the next row is not found.
testing::AssertionResult PtyTerminal::WaitForText(std::string_view text,
                                                  std::chrono::milliseconds deadline) {
  const std::string wanted(text);
  return WaitUntil(
      [&] {
        for (int row = 1; row <= rows_; ++row)
          if (Row(row).find(wanted) != std::string::npos) return true;
        return false;
      },
      "\"" + wanted + "\" on the screen", deadline);
}

// Sends the bytes as if typed and reads output in between. Without the reading, a child stuck
// writing to a full terminal would not get to its input, and both sides would wait. Success means
// the terminal took the bytes, not that the child has read them.
testing::AssertionResult PtyTerminal::Type(std::string_view bytes,
                                           std::chrono::milliseconds deadline) {
  if (master_ < 0) return testing::AssertionFailure() << "typing: the terminal is closed";
  const Clock::time_point give_up = Clock::now() + deadline;
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (Clock::now() >= give_up) {
      KillChild();
      return testing::AssertionFailure()
             << "typing: " << sent << " of " << bytes.size() << " bytes taken within "
             << deadline.count() << " ms; child killed\n"
             << ScreenDump();
    }
    struct pollfd watch {
      master_, POLLIN | POLLOUT, 0
    };
    if (poll(&watch, 1, 100) <= 0) continue;
    if (watch.revents & POLLIN) Pump(std::chrono::milliseconds(0));
    if (watch.revents & POLLOUT) {
      // A write may take less than the chunk, or nothing; sent grows by what was really taken and
      // the loop offers the rest again.
      const size_t chunk = std::min<size_t>(bytes.size() - sent, 512);
      const ssize_t written = write(master_, bytes.data() + sent, chunk);
      if (written > 0) sent += static_cast<size_t>(written);
    }
    if ((watch.revents & (POLLHUP | POLLERR)) && !(watch.revents & POLLOUT)) {
      return testing::AssertionFailure()
             << "typing: the terminal hung up after " << sent << " bytes\n"
             << ScreenDump();
    }
  }
  return testing::AssertionSuccess();
}

// Success says that the child ended, however it did; the status or signal is in end_. Output is
// read while waiting, because a child blocked on a full terminal could not exit.
testing::AssertionResult PtyTerminal::WaitForExit(std::chrono::milliseconds deadline) {
  const Clock::time_point give_up = Clock::now() + deadline;
  while (pid_ > 0) {
    if (Reap(false)) break;
    if (Clock::now() >= give_up) {
      KillChild();
      return testing::AssertionFailure()
             << "the child did not end within " << deadline.count() << " ms; killed\n"
             << ScreenDump();
    }
    Pump(std::chrono::milliseconds(20));
  }
  // Output written just before the end may still be on its way to the master.
  while (Pump(std::chrono::milliseconds(50))) {
  }
  return testing::AssertionSuccess();
}

void PtyTerminal::SendSignal(int signal_number) {
  // The check matters: pid_ is -1 after the child is reaped, and kill with -1 signals every
  // process the caller may signal. The signal goes to the child itself, not to its group.
  if (pid_ > 0) kill(pid_, signal_number);
}

// Closing the master is what hangs up the terminal for the child. Afterwards Type and TermiosNow
// fail and Pump just waits, while the emulator's screen can still be read. The -1 values keep the
// destructor from closing the descriptors twice.
void PtyTerminal::Hangup() {
  // The parent's slave descriptor would keep nothing alive, but it must not
  // outlive the terminal either.
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
  if (master_ >= 0) close(master_);
  master_ = -1;
}

// Blanks the emulator's screen without the child knowing, so that a later WaitForText matches what
// is drawn from now on. The erase leaves the cursor where it was. The size less one drops the
// closing null: four bytes are written.
void PtyTerminal::ForgetScreen() {
  static const char kEraseScreen[] = "\x1b[2J";
  if (vterm_ != nullptr) vterm_input_write(vterm_, kEraseScreen, sizeof kEraseScreen - 1);
}

// Reads through the parent's own slave descriptor, so it still works when the child has ended, to
// check that the settings were restored.
TermiosSnapshot PtyTerminal::TermiosNow() const {
  struct termios modes {};
  if (slave_ < 0 || tcgetattr(slave_, &modes) != 0) {
    ADD_FAILURE() << "tcgetattr on the terminal failed";
    return {};
  }
  return Snapshot(modes);
}

// Both columns are included, so 1 to 3 reads three cells. It gives an empty string before Start.
std::string PtyTerminal::Text(int row, int first_column, int last_column) const {
  std::string text;
  if (screen_ == nullptr) return text;
  for (int column = first_column; column <= last_column; ++column) {
    VTermScreenCell cell{};
    VTermPos position{row - 1, column - 1};
    vterm_screen_get_cell(screen_, position, &cell);
    // Zero is an empty cell; -1 marks the cell covered by the right half of a wide character. Both
    // become a space, so a wide character is followed by one in the result.
    if (cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1)) {
      text += ' ';
      continue;
    }
    // A cell can hold a base character followed by combining marks; all of them are kept.
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k)
      AppendUtf8(text, cell.chars[k]);
  }
  return text;
}

std::string PtyTerminal::Row(int row) const { return Text(row, 1, columns_); }

// Cells never written and spaces the program wrote look the same here, and both are cut at the end
// of the row.
std::string PtyTerminal::TrimmedRow(int row) const {
  std::string text = Row(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string PtyTerminal::NumberedRows() const {
  std::string rows;
  for (int row = 1; row <= rows_; ++row) {
    char number[16];
    // Row 3 holding "ab" becomes "03|ab".
    std::snprintf(number, sizeof number, "%02d|", row);
    rows += number + TrimmedRow(row) + "\n";
  }
  return rows;
}

std::string PtyTerminal::ScreenDump() const {
  std::ostringstream out;
  out << "screen (cursor at column " << CursorColumn() << ", row " << CursorRow()
      << (cursor_visible_ ? ", visible" : ", hidden") << "):\n"
      << NumberedRows();
  return out.str();
}

// Takes the column first, unlike Text, which takes the row first; swapped arguments would compile
// without complaint.
CellLook PtyTerminal::LookAt(int column, int row) const {
  CellLook look;
  if (screen_ == nullptr) return look;
  VTermScreenCell cell{};
  VTermPos position{row - 1, column - 1};
  vterm_screen_get_cell(screen_, position, &cell);
  look.foreground = ColourOf(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  look.background = ColourOf(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  look.bold = cell.attrs.bold != 0;
  return look;
}

// The look the next printed character would get, as opposed to LookAt, which reads a cell already
// drawn. It shows whether a program reset its colours.
CellLook PtyTerminal::Pen() const {
  CellLook look;
  if (vterm_ == nullptr) return look;
  VTermState* state = vterm_obtain_state(vterm_);
  VTermValue value{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  look.foreground = ColourOf(value.color, VTERM_COLOR_IS_DEFAULT_FG(&value.color));
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  look.background = ColourOf(value.color, VTERM_COLOR_IS_DEFAULT_BG(&value.color));
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &value);
  look.bold = value.boolean != 0;
  return look;
}

// Counted from 1; 0 means that there is no emulator yet.
int PtyTerminal::CursorColumn() const {
  if (vterm_ == nullptr) return 0;
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

int PtyTerminal::CursorRow() const {
  if (vterm_ == nullptr) return 0;
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row + 1;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kalvor-e2e-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so pattern holds the real path
  // afterwards. On failure path_ stays empty, which the destructor checks.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    return;
  }
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  // A test may have taken away the owner's rights to the directory, and without them its entries
  // could not be removed. Errors are dropped, as a destructor should not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// Replaces an existing file. A file that could not be opened is caught by the same check at the
// end, since writing to an unopened stream fails.
void ScratchDirectory::WriteFile(const std::string& name, std::string_view bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << (path_ / name);
}

// A missing file reads as an empty string, just like an empty one; Entries can tell them apart.
std::string ScratchDirectory::ReadFile(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> ScratchDirectory::Entries() const {
  std::vector<std::string> names;
  std::error_code ignored;
  // Lists one level, subdirectories included. The iterator's order is unspecified, so the names
  // are sorted to let tests compare whole lists.
  for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the first child found, or -1 if there is none; it does not check that there is just one.
pid_t OnlyChildOf(pid_t parent) {
  const std::string task = std::to_string(parent);
  std::ifstream children("/proc/" + task + "/task/" + task + "/children");
  pid_t child = -1;
  if (children >> child) return child;
  // Kernels without that file: look for the process whose parent it is.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Skips entries that are not processes and processes that ended since the listing.
    if (!std::getline(stat, line)) continue;
    // The program name is in parentheses and may itself hold spaces or a ')', so the last one is
    // taken. From "42 (a) b) S 7" the rest is "S 7": state S, parent 7.
    const size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(line.substr(name_end + 2));
    char state = 0;
    pid_t parent_of_entry = -1;
    if (fields >> state >> parent_of_entry && parent_of_entry == parent)
      return static_cast<pid_t>(std::stol(entry.path().filename().string()));
  }
  return -1;
}
