// One side of the scanner benchmark: the render digest's workload drawn by
// the renderer over a terminfo table built from terminal_caps.cpp as this
// program was compiled (every scanner, or one of them left to the terminfo
// library; see CMakeLists.txt). Run by kalvor_bench_scanners, natively for
// the time and the bytes, under callgrind for the instructions; only the
// measured calls are collected (CALLGRIND_TOGGLE_COLLECT, nothing outside
// valgrind).
//   startup: every entry of the digest's list loaded (LoadTerminalCaps),
//   kStartupRounds times over
//   render UPDATES: the digest's runs, UPDATES updates each, every run on a
//   table loaded afresh; only RenderUpdate is measured
//   steps PASSES: the standard run's updates on xterm-256color (the step
//   benchmark's), drawn again PASSES times, each pass from the table as it
//   was loaded and each update from the picture the terminal showed before
//   it; only RenderUpdate is measured, and the bytes are one pass's
// Prints: runs (steps: updates of a pass), bytes, digest of all runs, thread
// CPU ns of the measured calls.
#include <time.h>
// Without valgrind's header the program is built all the same; its runs are
// only timed (kalvor_bench_scanners checks the same header).
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "random_updates.h"
#include "recording_platform.h"
#include "standard_run.h"
#include "support/scratch_directory.h"

namespace {

constexpr int kStartupRounds = 10;

std::int64_t ThreadNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s startup | render UPDATES | steps PASSES\n", argv[0]);
    return 2;
  }
  std::int64_t measured = 0;
  int runs = 0;
  std::size_t bytes = 0;
  std::uint64_t all = kFnvStart;
  if (std::strcmp(argv[1], "startup") == 0) {
    for (int round = 0; round < kStartupRounds; ++round) {
      for (const char* term : kDigestTerms) {
        TerminalCaps caps;
        const std::int64_t start = ThreadNanoseconds();
        CALLGRIND_TOGGLE_COLLECT;
        const CapsLoad load = LoadTerminalCaps(term, nullptr, caps);
        CALLGRIND_TOGGLE_COLLECT;
        measured += ThreadNanoseconds() - start;
        if (load == CapsLoad::Loaded) ++runs;
      }
    }
  } else if (std::strcmp(argv[1], "render") == 0 && argc > 2) {
    ForEachDigestRun(
        std::atoi(argv[2]),
        [](const char* term, TerminalCaps& caps) {
          return LoadTerminalCaps(term, nullptr, caps) == CapsLoad::Loaded;
        },
        [&](ShownScreen& shown, const WantedScreen& wanted, const TerminalCaps& caps) {
          const std::int64_t start = ThreadNanoseconds();
          CALLGRIND_TOGGLE_COLLECT;
          std::string update = RenderUpdate(shown, wanted, caps);
          CALLGRIND_TOGGLE_COLLECT;
          measured += ThreadNanoseconds() - start;
          return update;
        },
        [&](const char*, const char*, int, int, int, const RandomRun& run) {
          ++runs;
          bytes += run.bytes;
          all ^= run.digest;
          all *= kFnvPrime;
        });
  } else if (std::strcmp(argv[1], "steps") == 0 && argc > 2) {
    TerminalCaps loaded;
    if (LoadTerminalCaps("xterm-256color", nullptr, loaded) != CapsLoad::Loaded) return 1;
    std::ifstream file(KALVOR_EXAMPLE_CFG, std::ios::binary);
    const std::string configuration{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
    const ScratchDirectory directory(ScratchUse::Entered);
    if (directory.Path().empty()) return 1;
    directory.WriteFile("DBRIDGE.CFG", configuration);
    TerminalCaps recording = loaded;
    RecordingPlatform platform(recording);
    if (RunStandard(platform, configuration) != 0) return 1;
    for (int pass = std::atoi(argv[2]); pass > 0; --pass) {
      const TerminalCaps caps = loaded;
      for (const RecordedFrame& frame : platform.frames) {
        ShownScreen shown = frame.before;
        const WantedScreen wanted = WantedOf(frame);
        const std::int64_t start = ThreadNanoseconds();
        CALLGRIND_TOGGLE_COLLECT;
        const std::string update = RenderUpdate(shown, wanted, caps);
        CALLGRIND_TOGGLE_COLLECT;
        measured += ThreadNanoseconds() - start;
        // The recorded bytes are the presenter's; drawn again, they must be
        // the same, or the pass measured something else.
        if (update != frame.bytes) return 1;
        if (pass == 1) {
          ++runs;
          bytes += update.size();
          Digest(all, update);
        }
      }
    }
  } else {
    std::fprintf(stderr, "%s: unknown workload\n", argv[0]);
    return 2;
  }
  std::printf("%d %zu %016llx %lld\n", runs, bytes, static_cast<unsigned long long>(all),
              static_cast<long long>(measured));
  return 0;
}
