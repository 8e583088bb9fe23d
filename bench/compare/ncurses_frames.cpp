// The ncurses reference: draws the frames of a recorded KALVOR run with
// ncurses (newterm on a pseudo-terminal, the normal screen: a copy of the
// terminfo entry without smcup and rmcup) and prints the bytes each
// doupdate sent, one frame a line; libvterm reads the bytes back, and the
// last line says how many frames did not come out as recorded. With
// --cpu PASSES it draws the frames PASSES times over into a memory file
// instead and prints, a frame a line, the median thread CPU time of its
// update over the passes and its bytes. Measures only; no test.
#include <curses.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "frame_file.h"
#include "platform/cp437.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_render.h"
#include "support/scratch_directory.h"
#include "support/vterm_emulator.h"

namespace {

// Written straight to the pseudo-terminal after each update; ncurses never
// sends it, so the bytes before it are that update's.
const std::string kMarker = "\x1b_kalvor-frame-end\x1b\\";

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// A private terminfo directory holding term without the alternate-screen
// strings: ncurses then draws on the normal screen, as KALVOR does.
bool MakeEntryWithoutAltScreen(const std::string& term, const std::filesystem::path& directory) {
  std::string source = CommandOutput("infocmp -x " + term + " 2>/dev/null");
  if (source.empty()) return false;
  source = std::regex_replace(source, std::regex(R"((smcup|rmcup)=([^,\\]|\\.)*,\s*)"), "");
  const std::filesystem::path file = directory / "entry.src";
  std::ofstream(file) << source;
  const std::string command =
      "tic -x -o '" + directory.string() + "' '" + file.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

class Capture {
 public:
  explicit Capture(int master) : master_(master), reader_([this] { Read(); }) {}
  ~Capture() {
    close(master_);
    reader_.join();
  }

  // Waits for the marker and gives the bytes before it.
  std::string TakeUntilMarker() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const std::size_t at = bytes_.find(kMarker);
      if (at != std::string::npos) {
        std::string taken = bytes_.substr(0, at);
        if (std::getenv("KALVOR_BENCH_DUMP") != nullptr) Dump(taken);
        bytes_.erase(0, at + kMarker.size());
        return taken;
      }
      // ncurses never stalls for this long on its own: give up rather than hang.
      if (changed_.wait_for(lock, std::chrono::seconds(20)) == std::cv_status::timeout) {
        std::fprintf(stderr, "kalvor_ncurses_frames: no end of frame came from ncurses\n");
        std::_Exit(2);
      }
    }
  }

 private:
  static void Dump(const std::string& bytes) {
    for (const unsigned char c : bytes) {
      if (c == 0x1b) {
        std::fputs("\\e", stderr);
      } else if (c < 32) {
        std::fprintf(stderr, "^%c", c + 64);
      } else {
        std::fputc(c, stderr);
      }
    }
    std::fputs("\n----\n", stderr);
  }

  void Read() {
    char buffer[8192];
    for (;;) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(buffer, static_cast<std::size_t>(got));
      changed_.notify_all();
    }
  }

  int master_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string bytes_;
  std::thread reader_;
};

// The emulator's picture against the recorded one: glyphs everywhere, the
// background everywhere, the foreground where a glyph shows it.
int DifferingCells(const VtermEmulator& emulator, const DrawnFrame& frame, const FrameFile& file,
                   const TerminalCaps& caps) {
  int differing = 0;
  for (int row = 0; row < file.rows; ++row) {
    for (int column = 0; column < file.columns; ++column) {
      const Cell want = frame.cells[row * file.columns + column];
      const TerminalPen pen = PenForAttribute(want.attribute, caps);
      const VTermScreenCell cell = emulator.CellAt(column, row);
      const std::uint32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
      const char32_t wanted = want.character == 0 ? U' ' : Cp437CodePoint(want.character);
      const bool blank = wanted == U' ';
      if (shown != wanted || VtermColourIndex(cell.bg, false) != pen.background ||
          (!blank && VtermColourIndex(cell.fg, true) != pen.foreground)) {
        ++differing;
      }
    }
  }
  return differing;
}

// The colour pairs and attributes that draw KALVOR's pens with ncurses; a
// pair is made the first time its colours are wanted.
class NcursesPens {
 public:
  explicit NcursesPens(const TerminalCaps& caps) : caps_(caps) {}

  short PairFor(const TerminalPen& pen) {
    const auto key = std::make_pair(pen.foreground, pen.background);
    auto found = pairs_.find(key);
    if (found != pairs_.end()) return found->second;
    const short number = static_cast<short>(pairs_.size() + 1);
    init_pair(number, static_cast<short>(pen.foreground), static_cast<short>(pen.background));
    pairs_.emplace(key, number);
    return number;
  }

  static attr_t AttributesFor(const TerminalPen& pen) {
    attr_t attributes = A_NORMAL;
    if (pen.bold) attributes |= A_BOLD;
    if (pen.blink) attributes |= A_BLINK;
    if (pen.reverse) attributes |= A_REVERSE;
    return attributes;
  }

  // The screen starts as the blank KALVOR's start-up assumes (light grey
  // on black), so ncurses's first clear may erase in it.
  void SetBackground() {
    wbkgd(stdscr, static_cast<chtype>(' ') | COLOR_PAIR(PairFor(PenForAttribute(0x07, caps_))));
  }

  // Puts every cell of frame into stdscr, as the console would draw it.
  void Draw(const DrawnFrame& frame, const FrameFile& file) {
    for (int row = 0; row < file.rows; ++row) {
      for (int column = 0; column < file.columns; ++column) {
        const Cell cell = frame.cells[row * file.columns + column];
        const TerminalPen pen = PenForAttribute(cell.attribute, caps_);
        wchar_t glyph[2] = {static_cast<wchar_t>(Cp437CodePoint(cell.character)), 0};
        if (cell.character == 0) glyph[0] = L' ';
        cchar_t character;
        setcchar(&character, glyph, AttributesFor(pen), PairFor(pen), nullptr);
        mvwadd_wch(stdscr, row, column, &character);
      }
    }
  }

 private:
  const TerminalCaps& caps_;
  std::map<std::pair<int, int>, short> pairs_;
};

// ncurses's part of an update: the cursor's visibility and place, then the
// refresh that works out and sends the bytes.
void Refresh(const DrawnFrame& frame, int& visible) {
  const int want_visible = frame.cursor_visible ? 1 : 0;
  if (want_visible != visible) {
    curs_set(want_visible);
    visible = want_visible;
  }
  leaveok(stdscr, frame.place_cursor ? FALSE : TRUE);
  wmove(stdscr, frame.cursor.row, frame.cursor.column);
  wnoutrefresh(stdscr);
  doupdate();
}

std::int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Draws the frames passes times, each pass on a screen of its own made by
// newterm on a memory file (no terminal: no tty driver in the figure), and
// prints each frame's median CPU time over the passes and its bytes in the
// last pass. Only Refresh is timed; putting the cells into the window is the
// program's drawing, as the grid is for KALVOR.
int TimeFrames(const char* term, const FrameFile& file, const TerminalCaps& caps, int passes) {
  if (passes < 1) return 2;
  setenv("LINES", std::to_string(file.rows).c_str(), 1);
  setenv("COLUMNS", std::to_string(file.columns).c_str(), 1);
  std::vector<std::vector<std::int64_t>> cpu_ns(file.frames.size());
  std::vector<long> bytes(file.frames.size(), 0);
  for (int pass = 0; pass < passes; ++pass) {
    const int output = memfd_create("kalvor-ncurses-frames", MFD_CLOEXEC);
    FILE* out = output >= 0 ? fdopen(output, "w") : nullptr;
    FILE* in = std::fopen("/dev/null", "r");
    if (out == nullptr || in == nullptr) return 2;
    SCREEN* screen = newterm(term, out, in);
    if (screen == nullptr) return 2;
    set_term(screen);
    raw();
    noecho();
    nonl();
    // Input at its end reads as typeahead, which would cut updates short.
    typeahead(-1);
    start_color();
    // The start attribute is drawn in the terminal's default colours (-1).
    use_default_colors();
    NcursesPens pens(caps);
    pens.SetBackground();
    std::fflush(out);
    int visible = -1;
    auto written = [output] {
      struct stat status {};
      fstat(output, &status);
      return static_cast<long>(status.st_size);
    };
    for (std::size_t i = 0; i < file.frames.size(); ++i) {
      pens.Draw(file.frames[i], file);
      const long before = written();
      const std::int64_t start = ThreadCpuNs();
      Refresh(file.frames[i], visible);
      cpu_ns[i].push_back(ThreadCpuNs() - start);
      std::fflush(out);
      bytes[i] = written() - before;
    }
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
  }
  for (std::size_t i = 0; i < file.frames.size(); ++i) {
    std::vector<std::int64_t>& times = cpu_ns[i];
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    std::printf("%lld %ld\n", static_cast<long long>(times[times.size() / 2]), bytes[i]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --term NAME first: another entry than xterm-256color.
  const char* term = "xterm-256color";
  if (argc >= 3 && std::strcmp(argv[1], "--term") == 0) {
    term = argv[2];
    argv += 2;
    argc -= 2;
  }
  const bool timed = argc == 4 && std::strcmp(argv[1], "--cpu") == 0;
  if (argc != 2 && !timed) {
    std::fprintf(stderr, "usage: kalvor_ncurses_frames [--term NAME] [--cpu PASSES] FRAME-FILE\n");
    return 2;
  }
  const char* frame_path = argv[argc - 1];
  FrameFile file;
  if (!ReadFrameFile(frame_path, file)) {
    std::fprintf(stderr, "kalvor_ncurses_frames: cannot read %s\n", frame_path);
    return 2;
  }
  TerminalCaps caps;
  if (LoadTerminalCaps(term, nullptr, caps) != CapsLoad::Loaded) {
    std::fprintf(stderr, "kalvor_ncurses_frames: no terminfo entry for %s\n", term);
    return 2;
  }
  const ScratchDirectory terminfo;
  if (terminfo.Path().empty()) return 2;
  const std::filesystem::path& directory = terminfo.Path();
  if (!MakeEntryWithoutAltScreen(term, directory)) {
    std::fprintf(stderr, "kalvor_ncurses_frames: infocmp or tic failed\n");
    return 2;
  }
  setenv("TERMINFO", directory.c_str(), 1);
  unsetenv("TERMINFO_DIRS");
  setenv("TERM", term, 1);
  unsetenv("LINES");
  unsetenv("COLUMNS");
  std::setlocale(LC_ALL, "C.UTF-8");
  if (timed) {
    const int status = TimeFrames(term, file, caps, std::atoi(argv[2]));
    std::filesystem::remove_all(directory);
    return status;
  }

  winsize size{};
  size.ws_col = file.columns;
  size.ws_row = file.rows;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return 2;
  termios modes{};
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  VtermEmulator emulator(file.columns, file.rows);
  auto feed = [&](const std::string& bytes) {
    emulator.Feed(bytes);
    return bytes.size();
  };
  int frames_differing = 0;
  {
    Capture capture(master);
    FILE* out = fdopen(slave, "w");
    FILE* in = fdopen(dup(slave), "r");
    SCREEN* screen = newterm(term, out, in);
    if (screen == nullptr) return 2;
    set_term(screen);
    raw();
    noecho();
    nonl();
    start_color();
    // The start attribute is drawn in the terminal's default colours (-1).
    use_default_colors();
    NcursesPens pens(caps);
    pens.SetBackground();
    std::fflush(out);
    (void)!write(slave, kMarker.data(), kMarker.size());
    std::printf("start %zu\n", feed(capture.TakeUntilMarker()));

    int visible = -1;
    for (const DrawnFrame& frame : file.frames) {
      pens.Draw(frame, file);
      Refresh(frame, visible);
      std::fflush(out);
      (void)!write(slave, kMarker.data(), kMarker.size());
      std::printf("%zu\n", feed(capture.TakeUntilMarker()));
      if (DifferingCells(emulator, frame, file, caps) != 0) ++frames_differing;
    }
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
  }
  std::printf("differing %d\n", frames_differing);
  return 0;
}
