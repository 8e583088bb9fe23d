// What each hand scanner of terminfo's % codes in terminal_caps.cpp buys:
// the same workloads drawn by four builds of that file (every scanner; the
// expansions all made by tiparm; no fewest-bytes count, so every candidate
// string is expanded; no check that a string reads only numbers), taking
// turns in one run. Prints instructions (callgrind, where valgrind is on
// PATH) and thread CPU time of the renderer over the step benchmark's
// standard run and over the render digest's random updates, and of loading
// the terminfo entries; the bytes each build sends; and what tiparm does
// with the strings the check refuses. Measures only, never fails.
// Run: kalvor_bench_scanners [ROUNDS]
#include <curses.h>
#include <sys/wait.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal_caps.h"

namespace {

// As many updates a run as the standard run of the step benchmark has.
constexpr int kUpdatesARun = 34;
// The passes over the standard run of the step benchmark's instruction count.
constexpr int kStandardPasses = 20;
// As kalvor_bench_scanner_* loads each entry at start-up.
constexpr int kStartupRounds = 10;
// The render digest's own count, so that its digest can be compared.
constexpr int kDigestUpdates = 400;
constexpr char kDigest[] = "50d6321999082de3";

struct Side {
  const char* name;
  const char* binary;
};

const Side kSides[] = {
    {"every scanner", SCANNER_ALL_BINARY},
    {"expansions by tiparm", SCANNER_WITHOUT_PLAIN_BINARY},
    {"no fewest-bytes count", SCANNER_WITHOUT_FEWEST_BINARY},
    {"no number check", SCANNER_WITHOUT_CHECK_BINARY},
};

struct Reading {
  bool ok = false;
  int runs = 0;
  std::size_t bytes = 0;
  std::string digest;
  double nanoseconds = 0;
};

Reading Run(const std::string& command) {
  Reading reading;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return reading;
  char digest[32] = "";
  long long nanoseconds = 0;
  reading.ok = std::fscanf(pipe, "%d %zu %31s %lld", &reading.runs, &reading.bytes, digest,
                           &nanoseconds) == 4;
  reading.ok = pclose(pipe) == 0 && reading.ok;
  reading.digest = digest;
  reading.nanoseconds = static_cast<double>(nanoseconds);
  return reading;
}

// The builds mark what callgrind collects only where valgrind's header was
// there to build them with.
bool HaveValgrind() {
#if __has_include(<valgrind/callgrind.h>)
  return std::system("valgrind --version >/dev/null 2>&1") == 0;
#else
  return false;
#endif
}

// The instructions callgrind counted in the collected parts of one run; -1
// where it did not run.
double Instructions(const Side& side, const std::string& workload) {
  char path[] = "/tmp/kalvor_scanners_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  const Reading reading =
      Run(std::string("valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=") +
          path + " " + side.binary + " " + workload + " 2>/dev/null");
  double total = -1;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
      total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
  }
  unlink(path);
  return reading.ok ? total : -1;
}

std::string Figure(double value, double scale, const char* format) {
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, value / scale);
  return text;
}

// bytes as terminfo writes them: ESC as \E.
std::string Shown(std::string_view bytes) {
  std::string shown;
  for (const char byte : bytes) {
    if (byte == 0x1b) {
      shown += "\\E";
    } else {
      shown += byte;
    }
  }
  return shown;
}

// What tiparm makes of text with the renderer's parameters (numbers), in a
// child of its own: the bytes, or the signal that ended the child.
std::string WhatTiparmDoes(const char* text) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "-";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const char* expanded = tiparm(text, 1, 1, 0, 0, 0, 0, 0, 0, 0);
    const std::string bytes = expanded != nullptr ? expanded : "(null)";
    if (write(pipe_ends[1], bytes.data(), bytes.size()) < 0) _exit(1);
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string bytes;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, got);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "\"" + Shown(bytes) + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  // The workloads, each one's figures in the table's order.
  const std::string workloads[] = {
      "steps " + std::to_string(kStandardPasses),
      "render " + std::to_string(kUpdatesARun),
      "startup",
  };
  constexpr std::size_t kWorkloads = std::size(workloads);
  const std::size_t sides = std::size(kSides);

  std::vector<Reading> standard, digest;
  for (const Side& side : kSides) {
    standard.push_back(Run(std::string(side.binary) + " " + workloads[0]));
    digest.push_back(Run(std::string(side.binary) + " render " + std::to_string(kDigestUpdates)));
  }
  // Each side's least time over the rounds, the sides taking turns.
  std::vector<std::vector<Reading>> fastest(sides, std::vector<Reading>(kWorkloads));
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t at = 0; at < sides; ++at) {
      for (std::size_t work = 0; work < kWorkloads; ++work) {
        const Reading reading = Run(std::string(kSides[at].binary) + " " + workloads[work]);
        Reading& best = fastest[at][work];
        if (reading.ok && (!best.ok || reading.nanoseconds < best.nanoseconds)) best = reading;
      }
    }
  }
  const bool valgrind = HaveValgrind();
  std::vector<std::vector<double>> instructions(sides, std::vector<double>(kWorkloads, -1));
  if (valgrind) {
    for (std::size_t at = 0; at < sides; ++at) {
      for (std::size_t work = 0; work < kWorkloads; ++work) {
        instructions[at][work] = Instructions(kSides[at], workloads[work]);
      }
    }
  }

  std::printf(
      "The renderer and the loading of the terminfo entries, each build of terminal_caps.cpp "
      "taking its turn\n\n");
  std::printf(
      "| build                  | standard run M instr. |    ms | random updates M instr. |    ms "
      "| start-up k instr. |    us |\n");
  std::printf(
      "|------------------------|-----------------------|-------|-------------------------|-------"
      "|-------------------|-------|\n");
  for (std::size_t at = 0; at < sides; ++at) {
    std::printf("| %-22s | %21s | %5s | %23s | %5s | %17s | %5s |\n", kSides[at].name,
                Figure(instructions[at][0], 1e6, "%.2f").c_str(),
                Figure(fastest[at][0].ok ? fastest[at][0].nanoseconds : -1, 1e6, "%.2f").c_str(),
                Figure(instructions[at][1], 1e6, "%.1f").c_str(),
                Figure(fastest[at][1].ok ? fastest[at][1].nanoseconds : -1, 1e6, "%.1f").c_str(),
                Figure(instructions[at][2], 1e3, "%.1f").c_str(),
                Figure(fastest[at][2].ok ? fastest[at][2].nanoseconds : -1, 1e3, "%.0f").c_str());
  }
  std::printf(
      "\n- standard run: its %d updates on xterm-256color drawn %d times, each pass from the "
      "table as loaded\n",
      standard[0].runs, kStandardPasses);
  std::printf(
      "- random updates: the render digest's %d runs of %d updates, a table loaded afresh for "
      "each run\n",
      fastest[0][1].runs, kUpdatesARun);
  std::printf(
      "- start-up: %d loads of a terminfo entry (LoadTerminalCaps), each entry of the "
      "digest's list installed here %d times\n",
      fastest[0][2].runs, kStartupRounds);
  std::printf("- times: each build's least over %d rounds, the builds taking turns\n", rounds);
  if (!valgrind) std::printf("- instructions: not counted (valgrind or its header missing)\n");

  std::printf("\nThe bytes each build sends\n\n");
  std::printf(
      "| build                  | standard run | its digest       | random updates (%d a run) | "
      "render digest    |\n",
      kDigestUpdates);
  std::printf(
      "|------------------------|--------------|------------------|---------------------------|"
      "------------------|\n");
  for (std::size_t at = 0; at < sides; ++at) {
    std::printf("| %-22s | %12s | %-16s | %25s | %-16s |\n", kSides[at].name,
                standard[at].ok ? std::to_string(standard[at].bytes).c_str() : "-",
                standard[at].ok ? standard[at].digest.c_str() : "-",
                digest[at].ok ? std::to_string(digest[at].bytes).c_str() : "-",
                digest[at].ok ? digest[at].digest.c_str() : "-");
  }
  auto same = [](const std::vector<Reading>& readings, const std::string& expected) {
    return std::all_of(readings.begin(), readings.end(),
                       [&](const Reading& r) { return r.ok && r.digest == expected; });
  };
  std::printf("\n- every build's bytes the same: %s (the render digest's is %s)\n",
              same(standard, standard[0].digest) && same(digest, kDigest) ? "yes" : "NO", kDigest);

  // The strings the number check refuses, from the hostile terminfo tests.
  const char* refused[] = {
      "\x1b[%p1%s;%p2%dH", "%p1%1:2s", "\x1b[%p1%l%dC", "\x1b[3%p1%1%%:s;m", "\x1b[%p1%2%%l%dC",
  };
  std::printf("\nWhat tiparm does with the parameters the renderer gives (numbers: 1, 1)\n\n");
  std::printf("| string               | kept by the check | tiparm(string, 1, 1)         |\n");
  std::printf("|----------------------|-------------------|------------------------------|\n");
  for (const char* text : refused) {
    TerminalCaps caps = AnsiTerminalCaps();
    caps.Set(CapCursorAddress, text);
    std::printf("| %-20s | %-17s | %-28s |\n", Shown(text).c_str(),
                caps.Has(CapCursorAddress) ? "yes" : "no", WhatTiparmDoes(text).c_str());
  }
  return 0;
}
