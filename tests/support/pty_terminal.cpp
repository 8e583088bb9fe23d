// PtyTerminal: the child in a pseudo-terminal, its output read with a deadline
// into the emulator, keys written to the master side, termios read through a
// slave descriptor the parent keeps. Owns nothing beyond each PtyTerminal.
#include "support/pty_terminal.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// POSIX leaves this declaration to the program. Start walks the list to build the child's
// environment from the test runner's own.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Copies the four flag words and all NCCS control characters out of the kernel's struct, so that
// two moments can be compared later, even after the terminal is closed. Nothing else in the struct
// takes part in a comparison.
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
  // A slot outside the table still gets a usable name, its number: slot 200 would read c_cc[200],
  // while VMIN reads c_cc[VMIN].
  for (const Named& n : names)
    if (n.slot == slot) return std::string("c_cc[") + n.name + "]";
  return "c_cc[" + std::to_string(slot) + "]";
}

// Expects an end that Reap has filled in; exit_code means something only when exited is set, and
// signal only when it is not.
std::string DescribeEnd(const ChildEnd& end) {
  if (end.exited) return "exited with status " + std::to_string(end.exit_code);
  return "killed by signal " + std::to_string(end.signal) + " (" + strsignal(end.signal) + ")";
}

}  // namespace

// Gives the names of the fields that differ, not their values, so an empty result means that the
// modes were restored in full.
std::vector<std::string> TermiosDifferences(const TermiosSnapshot& before,
                                            const TermiosSnapshot& after) {
  std::vector<std::string> differences;
  if (before.iflag != after.iflag) differences.push_back("c_iflag");
  if (before.oflag != after.oflag) differences.push_back("c_oflag");
  if (before.cflag != after.cflag) differences.push_back("c_cflag");
  if (before.lflag != after.lflag) differences.push_back("c_lflag");
  const size_t slots = std::max(before.cc.size(), after.cc.size());
  for (size_t slot = 0; slot < slots; ++slot) {
    // A slot that one snapshot lacks counts as -1, which no control character can be, so snapshots
    // of unequal length differ at each extra slot.
    const int old_value = slot < before.cc.size() ? before.cc[slot] : -1;
    const int new_value = slot < after.cc.size() ? after.cc[slot] : -1;
    if (old_value != new_value) differences.push_back(ControlCharName(slot));
  }
  return differences;
}

PtyTerminal::PtyTerminal() = default;

PtyTerminal::~PtyTerminal() {
  // The child is killed and reaped first, while the terminal still exists; closing the master
  // earlier would hang the terminal up under a running child.
  KillChild();
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  if (elsewhere_master_ >= 0) close(elsewhere_master_);
}

std::string PtyTerminal::ElsewhereOutput() {
  std::string output;
  char buffer[4096];
  ssize_t count = 0;
  // This master is non-blocking, so read gives -1 once it is drained and the loop ends instead of
  // waiting. Each call therefore returns only what came since the one before, and nothing when
  // there is no second terminal.
  while (elsewhere_master_ >= 0 && (count = read(elsewhere_master_, buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<std::size_t>(count));
  }
  return output;
}

EmulatorModes PtyTerminal::Modes() {
  return emulator_ != nullptr ? emulator_->Modes() : EmulatorModes{};
}

const std::vector<std::string>& PtyTerminal::UnhandledSequences() const {
  // Static, because the caller gets a reference that must stay valid after the return even when no
  // emulator exists yet.
  static const std::vector<std::string> none;
  return emulator_ != nullptr ? emulator_->unhandled : none;
}

const std::string& PtyTerminal::Answers() const {
  static const std::string none;
  return emulator_ != nullptr ? emulator_->answers : none;
}

testing::AssertionResult PtyTerminal::Start(const std::vector<std::string>& argv,
                                            const PtyOptions& options) {
  if (pid_ > 0 || master_ >= 0) return testing::AssertionFailure() << "already started";
  if (argv.empty()) return testing::AssertionFailure() << "no program";
  if (options.user && geteuid() != 0)
    return testing::AssertionFailure() << "only root can start a child as another user";
  columns_ = options.columns;
  rows_ = options.rows;

  emulator_ = std::make_unique<VtermEmulator>(columns_, rows_, options.encoding);
  // Answers to queries (cursor position reports and the like) go back as input.
  emulator_->on_answer = [this](std::string_view bytes) {
    if (master_ >= 0) (void)!write(master_, bytes.data(), bytes.size());
  };

  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns_);
  size.ws_row = static_cast<unsigned short>(rows_);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
    return testing::AssertionFailure() << "openpty: " << strerror(errno);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // The master is ours alone, so it may be non-blocking: reads and writes
  // are driven by poll with a deadline.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  struct termios modes {};
  if (tcgetattr(slave_, &modes) != 0)
    return testing::AssertionFailure() << "tcgetattr: " << strerror(errno);
  termios_before_ = Snapshot(modes);
  int elsewhere_slave = -1;
  if (options.controlled_elsewhere) {
    if (openpty(&elsewhere_master_, &elsewhere_slave, nullptr, nullptr, &size) != 0)
      return testing::AssertionFailure() << "openpty: " << strerror(errno);
    fcntl(elsewhere_master_, F_SETFD, FD_CLOEXEC);
    fcntl(elsewhere_master_, F_SETFL, fcntl(elsewhere_master_, F_GETFL) | O_NONBLOCK);
    fcntl(elsewhere_slave, F_SETFD, FD_CLOEXEC);
  }

  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are made.
  std::vector<std::string> environment;
  const bool own_locale = !options.locale.empty();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // What describes the terminal the test itself runs in is not the
    // child's: a suite started inside tmux would otherwise run every child
    // as if under tmux, and draw otherwise than elsewhere.
    bool dropped = text.starts_with("TERM=") || text.starts_with("NO_COLOR=") ||
                   text.starts_with("COLUMNS=") || text.starts_with("LINES=") ||
                   text.starts_with("TMUX=");
    if (own_locale &&
        (text.starts_with("LC_") || text.starts_with("LANG=") || text.starts_with("LANGUAGE="))) {
      dropped = true;
    }
    // getenv takes the first entry of a name: an extra one must not come
    // after the test's own.
    const std::size_t equals = text.find('=');
    const std::string_view name =
        text.substr(0, equals == std::string_view::npos ? text.size() : equals + 1);
    for (const std::string& extra : options.environment) {
      if (extra.starts_with(name)) dropped = true;
    }
    for (const std::string& unset : options.unset) {
      if (name == unset + "=") dropped = true;
    }
    if (!dropped) environment.emplace_back(text);
  }
  environment.push_back("TERM=" + options.term);
  const bool extra_lang =
      std::any_of(options.environment.begin(), options.environment.end(),
                  [](const std::string& extra) { return extra.starts_with("LANG="); });
  if (own_locale && !extra_lang) environment.push_back("LANG=" + options.locale);
  for (const std::string& extra : options.environment) environment.push_back(extra);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  if (options.user) {
    args[0] = RunnableByOthers(args[0]);
    if (args[0].empty()) return testing::AssertionFailure() << "cannot copy " << argv[0];
  }
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);
  const std::string directory = options.working_directory.string();
  const ChildUser user = options.user.value_or(ChildUser{});

  pid_ = fork();
  if (pid_ < 0) {
    if (elsewhere_slave >= 0) close(elsewhere_slave);
    return testing::AssertionFailure() << "fork: " << strerror(errno);
  }
  if (pid_ == 0) {
    setsid();
    ioctl(elsewhere_slave >= 0 ? elsewhere_slave : slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    // Signals ignored or blocked by the test runner must not reach the child so.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGWINCH, SIGCHLD, SIGXFSZ})
      sigaction(s, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The terminal, the groups and the group while the child is still root:
    // once it takes the user, it can change none of them. A failure must not
    // leave the child running as root.
    if (options.user) {
      if (fchown(slave_, user.uid, static_cast<gid_t>(-1)) != 0 ||
          setgroups(user.groups.size(), user.groups.data()) != 0 || setgid(user.gid) != 0 ||
          (options.real_uid ? setresuid(*options.real_uid, user.uid, user.uid)
                            : setuid(user.uid)) != 0)
        _exit(125);
    }
    // Only the terminal: descriptors the test runner leaked would count
    // against a descriptor limit the test sets.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // The child holds the second terminal open as its controlling one.
  if (elsewhere_slave >= 0) close(elsewhere_slave);
  return testing::AssertionSuccess();
}

void PtyTerminal::Feed(const char* bytes, size_t count) {
  // Appended before the scan below, which reads the new bytes from the transcript together with
  // the end of the old ones.
  transcript_.append(bytes, count);
  emulator_->Feed(std::string_view(bytes, count));
  // Auto-margin mode (DECAWM, private mode 7) is not exposed by libvterm, so
  // it is followed here from the byte stream.
  // A sequence split across two reads is found when the second one comes.
  const size_t fresh = transcript_.size() - count;
  // Steps back up to 16 bytes to catch a split sequence. With 100 old bytes and 8 new ones, fresh
  // is 100 and start is 84, so an escape at 96 is still found. Meeting a finished sequence twice
  // does no harm, as the last one in the stream decides.
  const size_t start = fresh > 16 ? fresh - 16 : 0;
  for (size_t i = start; i < transcript_.size(); ++i) {
    if (transcript_[i] != '\x1b') continue;
    if (i + 2 >= transcript_.size() || transcript_[i + 1] != '[' || transcript_[i + 2] != '?')
      continue;
    size_t j = i + 3;
    // Several modes can share one sequence: ESC [ ? 1 ; 7 l gives 1 and 7, and so turns
    // auto-margins off. Starting with a 0 gives the digits a number to build on.
    std::vector<int> params{0};
    while (j < transcript_.size() &&
           (std::isdigit(static_cast<unsigned char>(transcript_[j])) || transcript_[j] == ';')) {
      if (transcript_[j] == ';')
        params.push_back(0);
      else
        params.back() = params.back() * 10 + (transcript_[j] - '0');
      ++j;
    }
    // The final letter has not come yet; the next Feed looks at this sequence again.
    if (j >= transcript_.size()) break;
    if (transcript_[j] != 'h' && transcript_[j] != 'l') continue;
    if (std::find(params.begin(), params.end(), 7) != params.end())
      auto_margins_ = transcript_[j] == 'h';
  }
}

// Reads what the terminal holds and feeds it to the emulator. The timeout covers only the wait for
// the first byte. True means that bytes came, so callers can loop on it until the output is
// drained; a timeout, held output or a closed master gives false.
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
    // At most 64 reads of 8192 bytes, 524288 in all, happen in one call; whatever is left waits
    // for the next one.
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

// True means that there is no child left to wait for, which also holds when none was started.
// Without block, a child that still runs gives false at once.
bool PtyTerminal::Reap(bool block) {
  if (pid_ <= 0) return true;
  int status = 0;
  struct rusage usage {};
  // wait4 is used because it also gives the resource usage of this one child. It returns 0 for a
  // child that still runs and -1 on an error, and neither equals pid_.
  const pid_t reaped = wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
  if (reaped != pid_) return false;
  end_.exited = WIFEXITED(status);
  end_.exit_code = end_.exited ? WEXITSTATUS(status) : -1;
  end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  end_.usage = usage;
  // The moment the end was noticed, which can be later than the end itself by as long as the
  // caller spent between two calls.
  end_.reaped_at = Clock::now();
  // Once reaped, the number may be given to another process, so it must not be kept for a later
  // kill.
  pid_ = -1;
  return true;
}

void PtyTerminal::KillChild() {
  if (pid_ <= 0) return;
  // The child leads its own session and process group: whatever it started
  // in the terminal goes with it.
  kill(-pid_, SIGKILL);
  // Needed for a child that has not reached setsid yet: until then no process group has its number
  // and the kill above finds nothing.
  kill(pid_, SIGKILL);
  // Blocking is fine here, since SIGKILL can be neither caught nor ignored.
  Reap(true);
}

// Alternates between testing the condition and pumping output until the condition holds, the child
// ends or the time is up. A timeout kills the child, so later steps of the test meet a dead child
// and not a stuck one.
testing::AssertionResult PtyTerminal::WaitUntil(const std::function<bool()>& condition,
                                                std::string_view what,
                                                std::chrono::milliseconds deadline) {
  const Clock::time_point give_up = Clock::now() + deadline;
  for (;;) {
    // Tested before the child is looked at, so a condition that already holds succeeds even after
    // the child has ended.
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
    // Waits in slices of at most 100 ms, because the parent's slave descriptor keeps the child's
    // end from waking the poll. With 30 ms left it waits only those 30.
    Pump(std::min(left, std::chrono::milliseconds(100)));
  }
}

testing::AssertionResult PtyTerminal::WaitForText(std::string_view text,
                                                  std::chrono::milliseconds deadline) {
  const std::string wanted(text);
  return WaitUntil(
      [&] {
        // Each row is searched on its own, so text that wraps from one row to the next is not
        // found.
        for (int row = 1; row <= rows_; ++row)
          if (Row(row).find(wanted) != std::string::npos) return true;
        return false;
      },
      "\"" + wanted + "\" on the screen", deadline);
}

// Success means that the terminal took all the bytes, not that the program has read them;
// UnreadInput tells how many still wait.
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
    // Output is read between the writes, because a child stuck on writing to a full terminal would
    // never get round to reading its input.
    if (watch.revents & POLLIN) Pump(std::chrono::milliseconds(0));
    if (watch.revents & POLLOUT) {
      // Sent in pieces of at most 512 bytes: 1200 bytes go as 512, 512 and 176 when each is taken
      // whole. A short write only moves sent forward by what was taken.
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

// Tells only that the child ended, whatever its status; how it ended is left in end_. It succeeds
// at once when there is no child.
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
    // Output has to be read during the wait, or a child with much to write would block on the full
    // terminal and never end.
    Pump(std::chrono::milliseconds(20));
  }
  // Output written just before the end may still be on its way to the master.
  while (Pump(std::chrono::milliseconds(50))) {
  }
  return testing::AssertionSuccess();
}

void PtyTerminal::SendSignal(int signal_number) {
  // The check matters beyond a missing child: kill with a pid of -1 would signal every process
  // that the test may signal.
  if (pid_ > 0) kill(pid_, signal_number);
}

void PtyTerminal::Hangup() {
  // The parent's slave descriptor would keep nothing alive, but it must not
  // outlive the terminal either.
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
  // Closing the master hangs the terminal up: the kernel sends SIGHUP to the session that it
  // controls, and later reads on the slave find the end. The child is not reaped here, so
  // WaitForExit is still of use afterwards.
  if (master_ >= 0) close(master_);
  master_ = -1;
}

testing::AssertionResult PtyTerminal::Resize(int columns, int rows) {
  if (master_ < 0 || emulator_ == nullptr)
    return testing::AssertionFailure() << "resizing: the terminal is closed";
  // Output drawn for the old size is taken in first, so that the emulator does not lay it out on
  // the new grid.
  while (Pump(std::chrono::milliseconds(0))) {
  }
  // The emulator changes before the terminal does, since the ioctl below sends SIGWINCH to the
  // foreground group and the redraw may follow at once.
  emulator_->Resize(columns, rows);
  columns_ = columns;
  rows_ = rows;
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (ioctl(master_, TIOCSWINSZ, &size) != 0)
    return testing::AssertionFailure() << "TIOCSWINSZ: " << strerror(errno);
  return testing::AssertionSuccess();
}

int PtyTerminal::UnreadInput() const {
  if (slave_ < 0) return -1;
  // Typed bytes reach the slave side's line discipline a moment after the
  // write, through the kernel's input buffer; until then FIONREAD counts
  // none of them. A poll on the slave side moves them there first when it
  // finds nothing, so that bytes still on their way count as unread.
  struct pollfd watch {
    slave_, POLLIN, 0
  };
  poll(&watch, 1, 0);
  int count = 0;
  if (ioctl(slave_, FIONREAD, &count) != 0) return -1;
  return count;
}

void PtyTerminal::ForgetScreen() {
  if (emulator_ != nullptr) emulator_->ForgetScreen();
}

// Reads through the parent's own slave descriptor, so it works after the child has ended but not
// after Hangup. A failure is recorded and gives an empty snapshot, and the test goes on.
TermiosSnapshot PtyTerminal::TermiosNow() const {
  struct termios modes {};
  if (slave_ < 0 || tcgetattr(slave_, &modes) != 0) {
    ADD_FAILURE() << "tcgetattr on the terminal failed";
    return {};
  }
  return Snapshot(modes);
}

std::string PtyTerminal::Text(int row, int first_column, int last_column) const {
  if (emulator_ == nullptr) return "";
  // Positions count from 1 here and from 0 in the emulator: row 1, columns 1 to 80 become row 0,
  // columns 0 to 79.
  return emulator_->Text(row - 1, first_column - 1, last_column - 1);
}

std::string PtyTerminal::Row(int row) const { return Text(row, 1, columns_); }

std::string PtyTerminal::TrimmedRow(int row) const {
  std::string text = Row(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string PtyTerminal::NumberedRows() const {
  std::string rows;
  for (int row = 1; row <= rows_; ++row) {
    char number[16];
    // Two digits keep the rows aligned: row 3 starts with 03| and row 12 with 12|.
    std::snprintf(number, sizeof number, "%02d|", row);
    rows += number + TrimmedRow(row) + "\n";
  }
  return rows;
}

std::string PtyTerminal::ScreenDump() const {
  std::ostringstream out;
  out << "screen (cursor at column " << CursorColumn() << ", row " << CursorRow()
      << (CursorVisible() ? ", visible" : ", hidden") << "):\n"
      << NumberedRows();
  return out.str();
}

// Takes the column first, the other way round from Text, and counts from 1 as well.
CellLook PtyTerminal::LookAt(int column, int row) const {
  return emulator_ != nullptr ? emulator_->LookAt(column - 1, row - 1) : CellLook{};
}

CellLook PtyTerminal::Pen() const { return emulator_ != nullptr ? emulator_->Pen() : CellLook{}; }

int PtyTerminal::CursorColumn() const {
  // Real columns start at 1, so 0 can only mean that there is no emulator yet.
  return emulator_ != nullptr ? emulator_->Cursor().col + 1 : 0;
}

int PtyTerminal::CursorRow() const {
  return emulator_ != nullptr ? emulator_->Cursor().row + 1 : 0;
}

// Gives the first child it finds, so the answer is definite only for a parent with a single child;
// -1 means that none was found.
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
    if (!std::getline(stat, line)) continue;
    // The name in parentheses may itself hold spaces and parentheses, so the fields are counted
    // from the last one. In 120 (a (b) c) S 100 the text after it gives the state S and the parent
    // 100.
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

long SystemCallOf(pid_t pid, std::string* first_argument) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string argument;
  call >> number >> argument;
  // A process blocked in a call shows the number and then the arguments, such as 1 0x1. One that
  // is running shows a word instead, the number does not parse, and the result is -1.
  if (!call) return -1;
  if (first_argument != nullptr) *first_argument = argument;
  return number;
}

bool WritingToStandardOutput(pid_t pid) {
  std::string first_argument;
  // The kernel prints arguments in hexadecimal, hence the comparison with text: 0x1 is descriptor
  // 1. Only a plain write counts, not its relatives such as writev.
  return SystemCallOf(pid, &first_argument) == SYS_write && first_argument == "0x1";
}

namespace {

// Runs argv with every stream on /dev/null and gives its exit status, or -1.
int Quietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    FILE* null = freopen("/dev/null", "r+", stdin);
    if (null != nullptr) {
      dup2(STDIN_FILENO, STDOUT_FILENO);
      dup2(STDIN_FILENO, STDERR_FILENO);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // A program ended by a signal gives -1, the same as a failed fork, so callers need to test only
  // for 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Gives the path of an strace that works here. Otherwise the result is empty and reason says why;
// on success reason is left untouched.
std::string UsableStrace(std::string& reason) {
  std::string found;
  const char* search = getenv("PATH");
  std::stringstream directories(search != nullptr ? search : "/usr/bin:/bin");
  std::string directory;
  while (found.empty() && std::getline(directories, directory, ':')) {
    const std::string candidate = directory + "/strace";
    // Empty PATH entries are skipped, and the first match ends the search, as a shell would
    // choose.
    if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) found = candidate;
  }
  if (found.empty()) {
    reason = "strace is not installed (tools/install-deps.sh installs it)";
    return "";
  }
  // A failure made and a call held up, as the fault runs and the benchmark do.
  if (Quietly({found, "-f", "-qq", "-o", "/dev/null", "-e", "inject=getpid:retval=1", "-e",
               "inject=fsync:delay_enter=1000", "/bin/true"}) != 0) {
    // strace passes on the exit status of the program it ran, so a 0 from /bin/true shows that
    // both the tracing and the injections were accepted.
    reason = "strace cannot trace or inject here (ptrace is not permitted)";
    return "";
  }
  return found;
}

testing::AssertionResult StallOutput(PtyTerminal& terminal, std::chrono::milliseconds deadline) {
  // From here on Pump reads nothing, so the terminal's buffer fills up until the child blocks in
  // write. The output is still held on return, and it is for the caller to release it.
  terminal.HoldOutput(true);
  const Clock::time_point give_up = Clock::now() + deadline;
  int waiting_seen = 0;
  while (waiting_seen < 2) {
    if (Clock::now() >= give_up) return testing::AssertionFailure() << "the output never stalled";
    // One sighting might catch a write that is just passing through, so two in a row are needed,
    // about 20 ms apart. Sightings of yes, no, yes, yes count 1, 0, 1, 2.
    waiting_seen = WritingToStandardOutput(terminal.Pid()) ? waiting_seen + 1 : 0;
    // Gives a program that redraws on a resize signal more to write, which fills the buffer
    // sooner.
    terminal.SendSignal(SIGWINCH);
    poll(nullptr, 0, 20);
  }
  return testing::AssertionSuccess();
}
