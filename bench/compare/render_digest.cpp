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

#include "random_updates.h"

int main(int argc, char** argv) {
  const int updates = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
  std::uint64_t all = kFnvStart;
  ForEachDigestRun(
      updates,
      [](const char* term, TerminalCaps& caps) {
        return LoadTerminalCaps(term, nullptr, caps) == CapsLoad::Loaded;
      },
      [](ShownScreen& shown, const WantedScreen& wanted, const TerminalCaps& caps) {
        return RenderUpdate(shown, wanted, caps);
      },
      [&](const char* term, const char* codeset, int mode, int columns, int rows,
          const RandomRun& run) {
        std::printf("%-16s %-14s mode %d %3dx%-3d %9zu bytes  %016llx\n", term, codeset, mode,
                    columns, rows, run.bytes, static_cast<unsigned long long>(run.digest));
        all ^= run.digest;
        all *= kFnvPrime;
      });
  std::printf("all runs: %016llx\n", static_cast<unsigned long long>(all));
  return 0;
}
