// The render digest's workload: seeded random updates (windows of blanks,
// repeated glyphs, text, frames and odd bytes, opened over each other, with
// the screen forgotten now and then) drawn on each installed terminfo entry
// of a list, in colour and monochrome, on three screen sizes, in UTF-8 and
// in two 8-bit character sets. Shared by the digest and by the benchmark of
// the terminfo scanners, which must draw the same updates.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal_caps.h"
#include "platform/terminal_charset.h"
#include "platform/terminal_render.h"

inline constexpr std::uint64_t kFnvStart = 1469598103934665603ull;
inline constexpr std::uint64_t kFnvPrime = 1099511628211ull;

inline void Digest(std::uint64_t& digest, const std::string& bytes) {
  for (const unsigned char byte : bytes) {
    digest ^= byte;
    digest *= kFnvPrime;
  }
}

struct RandomRun {
  std::size_t bytes = 0;
  std::uint64_t digest = kFnvStart;
};

// render(shown, wanted, caps) returns the bytes of one update, as
// RenderUpdate does.
template <typename Render>
RandomRun DrawRandomUpdates(const TerminalCaps& caps, int columns, int rows, int updates,
                            Render&& render) {
  const std::uint8_t attributes[] = {0x07, 0x17, 0x1F, 0x70, 0x4E, 0x0F, 0x02, 0x1E, 0x9F, 0x31};
  std::mt19937 random(20261222u + static_cast<unsigned>(columns));
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  ShownScreen shown;
  ForgetShownScreen(shown, static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows));
  std::vector<Cell> picture(static_cast<std::size_t>(columns) * rows, Cell{' ', 0x07});
  RandomRun run;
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
    const std::string bytes = render(shown, wanted, caps);
    run.bytes += bytes.size();
    Digest(run.digest, bytes);
  }
  return run;
}

inline constexpr const char* kDigestTerms[] = {
    "xterm-256color", "xterm", "screen", "screen-256color", "tmux-256color", "linux",
    "vt100",          "vt220", "ansi",   "rxvt-unicode",    "putty"};
inline constexpr const char* kDigestCodesets[] = {"UTF-8", "ANSI_X3.4-1968", "ISO-8859-1"};

// Every run of the digest in its order: load(term, caps) fills caps (false:
// the entry is not installed, the run is left out), then each run's updates
// are drawn and each(term, codeset, mode, columns, rows, run) sees the result.
// The table is loaded afresh for every run, as one run of the program loads it.
template <typename Load, typename Render, typename Each>
void ForEachDigestRun(int updates, Load&& load, Render&& render, Each&& each) {
  for (const char* term : kDigestTerms) {
    for (const char* codeset : kDigestCodesets) {
      for (const std::uint8_t mode : {std::uint8_t{3}, std::uint8_t{7}}) {
        for (const auto& [columns, rows] :
             {std::pair{80, 25}, std::pair{24, 7}, std::pair{132, 43}}) {
          TerminalCaps caps;
          if (!load(term, caps)) continue;
          if (std::string_view(codeset) != "UTF-8") {
            caps.SetCharset(MakeTerminalCharset(codeset, caps.LineDrawingPairs()));
          }
          caps.mode = mode;
          each(term, codeset, mode, columns, rows,
               DrawRandomUpdates(caps, columns, rows, updates, render));
        }
      }
    }
  }
}
