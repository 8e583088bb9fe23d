// Render digest: the renderer's bytes over seeded random updates (windows of
// blanks, repeated glyphs, text, frames and odd bytes, opened over each other,
// with the screen forgotten now and then) on the terminfo entries of a list
// that are installed, in colour and monochrome, on three screen sizes, in
// UTF-8 and in two 8-bit character sets (ASCII, where frames go through the
// line-drawing set, and Latin-1, where cp437 letters are bytes). Prints
// one line per run with its byte count and an FNV-1a digest of its bytes,
// then a digest of them all. A change meant to leave the bytes alone (a
// faster renderer, say) is checked by comparing the output before and after
// it. Measures nothing and never fails. Run: kalvor_bench_render_digest
// [updates per run].
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal_caps.h"
#include "platform/terminal_charset.h"
#include "platform/terminal_render.h"

namespace {

constexpr std::uint64_t kFnvStart = 1469598103934665603ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

void Digest(std::uint64_t& digest, const std::string& bytes) {
  for (const unsigned char byte : bytes) {
    digest ^= byte;
    digest *= kFnvPrime;
  }
}

struct Run {
  std::size_t bytes = 0;
  std::uint64_t digest = kFnvStart;
};

Run DrawRandomUpdates(const TerminalCaps& caps, int columns, int rows, int updates) {
  const std::uint8_t attributes[] = {0x07, 0x17, 0x1F, 0x70, 0x4E, 0x0F, 0x02, 0x1E, 0x9F, 0x31};
  std::mt19937 random(20261222u + static_cast<unsigned>(columns));
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  ShownScreen shown;
  ForgetShownScreen(shown, static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows));
  std::vector<Cell> picture(static_cast<std::size_t>(columns) * rows, Cell{' ', 0x07});
  Run run;
  for (int update = 0; update < updates; ++update) {
    if (update % 97 == 96) {
      ForgetShownScreen(shown, static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows));
    }
    for (int area = below(4); area >= 0; --area) {
      const int top = below(rows), left = below(columns);
      const int bottom = top + below(rows - top), right = left + below(columns - left);
      const std::uint8_t attribute = attributes[below(sizeof attributes)];
      const int kind = below(5);  // blanks, one glyph, text, a frame, any bytes
      for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
          std::uint8_t character = ' ';
          if (kind == 1) character = 'x';
          if (kind == 2) {
            character = below(3) == 0 ? ' ' : static_cast<std::uint8_t>('a' + below(4));
          }
          if (kind == 3 && (row == top || row == bottom || column == left || column == right)) {
            character = (row == top || row == bottom) ? 0xCD : 0xBA;
          }
          if (kind == 4) character = below(2) == 0 ? 0 : static_cast<std::uint8_t>(below(256));
          picture[static_cast<std::size_t>(row) * columns + column] = Cell{character, attribute};
        }
      }
    }
    WantedScreen wanted;
    wanted.cells = picture.data();
    wanted.cursor = {static_cast<std::uint8_t>(below(columns)),
                     static_cast<std::uint8_t>(below(rows))};
    wanted.shape = below(2) == 0 ? CursorShape{6, 7} : CursorShape{0x20, 0};
    wanted.place_hidden_cursor = below(10) == 0;
    const std::string bytes = RenderUpdate(shown, wanted, caps);
    run.bytes += bytes.size();
    Digest(run.digest, bytes);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int updates = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  std::uint64_t all = kFnvStart;
  for (const char* term : {"xterm-256color", "xterm", "screen", "screen-256color", "tmux-256color",
                           "linux", "vt100", "vt220", "ansi", "rxvt-unicode", "putty"}) {
    for (const char* codeset : {"UTF-8", "ANSI_X3.4-1968", "ISO-8859-1"}) {
      for (const std::uint8_t mode : {std::uint8_t{3}, std::uint8_t{7}}) {
        for (const auto& [columns, rows] :
             {std::pair{80, 25}, std::pair{24, 7}, std::pair{132, 43}}) {
          TerminalCaps caps;
          if (LoadTerminalCaps(term, nullptr, caps) != CapsLoad::Loaded) continue;
          if (std::string_view(codeset) != "UTF-8") {
            caps.SetCharset(MakeTerminalCharset(codeset, caps.LineDrawingPairs()));
          }
          caps.mode = mode;
          const Run run = DrawRandomUpdates(caps, columns, rows, updates);
          std::printf("%-16s %-14s mode %d %3dx%-3d %9zu bytes  %016llx\n", term, codeset, mode,
                      columns, rows, run.bytes, static_cast<unsigned long long>(run.digest));
          all ^= run.digest;
          all *= kFnvPrime;
        }
      }
    }
  }
  std::printf("all runs: %016llx\n", static_cast<unsigned long long>(all));
  return 0;
}
