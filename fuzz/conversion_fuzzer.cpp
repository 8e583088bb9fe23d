// The whole program in-process on the fake platform. Input: DBRIDGE.CFG,
// "#--keys--#", an options byte, the keys. A run ends as documented, leaves
// REDOVO.CNF in CR LF lines of at most 255 characters (or the old one as it
// was), and does the same again. Runs in a scratch directory: absolute paths.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/program_flow.h"
#include "fuzz_check.h"
#include "support/fake_platform.h"
#include "support/scratch_directory.h"
#include "support/scripted_operator.h"

namespace {

constexpr std::string_view kSeparator = "#--keys--#";
const std::string kOldTarget = "; the sysop's own REDOVO.CNF\r\nKEEP ME\r\n";

// Options byte: bit 0 an old REDOVO.CNF is there, bit 1 it is spelled in
// lower case, bits 2-3 the display (colour, monochrome, grey, colour).
constexpr std::uint8_t kOldTargetThere = 0x01;
constexpr std::uint8_t kOldTargetLowerCase = 0x02;
constexpr std::uint8_t kDisplayModes[4] = {3, 7, 2, 3};

// Key bytes: 0 introduces a special, anything else is typed as it is.
constexpr std::uint8_t kSpecial = 0x00;
constexpr std::uint8_t kSpecialBreak = 0x00;   // 0 0: the break key
constexpr std::uint8_t kSpecialTerm = 0x01;    // 0 1: SIGTERM
constexpr std::uint8_t kSpecialHangUp = 0x02;  // 0 2: SIGHUP
constexpr std::uint8_t kSpecialLater = 0x03;   // 0 3 t: the next key 4t ms later on the clock
// 0 s for any other s: the extended key with scan code s.

struct Input {
  std::string config;
  std::uint8_t options = 0;
  std::string keys;
};

Input Split(std::string_view bytes) {
  Input input;
  const std::size_t separator = bytes.find(kSeparator);
  input.config = std::string(bytes.substr(0, separator));
  if (separator == std::string_view::npos) return input;
  std::string_view rest = bytes.substr(separator + kSeparator.size());
  if (rest.empty()) return input;
  input.options = static_cast<std::uint8_t>(rest[0]);
  input.keys = std::string(rest.substr(1));
  return input;
}

// What the script may make the program do besides finish.
struct Expected {
  bool break_scripted = false;
  bool term_scripted = false;
  bool hang_up_scripted = false;
};

// The keys decoded into the operator's script, and what they may make the
// program do besides finish.
Expected Decode(std::string_view keys, OperatorScript& script) {
  Expected expected;
  std::uint32_t clock_ms = 0;
  bool later = false;
  for (std::size_t at = 0; at < keys.size(); ++at) {
    const std::int64_t when = later ? std::int64_t{clock_ms} : -1;
    const auto byte = static_cast<std::uint8_t>(keys[at]);
    if (byte != kSpecial) {
      script.push_back(KeysArrival(keys.substr(at, 1), when));
      later = false;
      continue;
    }
    if (++at >= keys.size()) break;
    const auto special = static_cast<std::uint8_t>(keys[at]);
    switch (special) {
      case kSpecialBreak:
        script.push_back(BreakArrival(when));
        expected.break_scripted = true;
        break;
      case kSpecialTerm:
      case kSpecialHangUp:
        script.push_back(SignalArrival(special == kSpecialTerm ? SIGTERM : SIGHUP, when));
        (special == kSpecialTerm ? expected.term_scripted : expected.hang_up_scripted) = true;
        break;
      case kSpecialLater:
        if (++at >= keys.size()) break;
        clock_ms += 4u * static_cast<std::uint8_t>(keys[at]);
        later = true;
        continue;
      default: script.push_back(KeyArrival(Keystroke{0, special}, when)); break;
    }
    later = false;
  }
  return expected;
}

void WriteWholeFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) FuzzFailure("cannot write %s", name.c_str());
}

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) FuzzFailure("cannot read %s", name.c_str());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> DirectoryNames() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Every line ends with CR LF and holds at most 255 characters; an LF
// without a CR before it is an ordinary character of its line.
void RequireTextLines(const std::string& target) {
  FUZZ_REQUIRE(!target.empty(), "REDOVO.CNF is empty after a complete run");
  std::size_t line_start = 0;
  for (std::size_t at = 0; at < target.size(); ++at) {
    if (target[at] != '\r') continue;
    FUZZ_REQUIRE(at + 1 < target.size() && target[at + 1] == '\n',
                 "REDOVO.CNF has a CR without LF at byte %zu", at);
    FUZZ_REQUIRE(at - line_start <= 255, "REDOVO.CNF has a line of %zu characters at byte %zu",
                 at - line_start, line_start);
    line_start = at + 2;
    ++at;
  }
  FUZZ_REQUIRE(line_start == target.size(), "the last line of REDOVO.CNF has no CR LF");
}

struct Outcome {
  int status = 0;
  std::string target;  // REDOVO.CNF after the run
  std::vector<Cell> screen;
  CellPosition cursor;
};

Outcome RunOnce(const Input& input) {
  // One directory for the process, in memory where that can be had, so that
  // the fsync at every close costs nothing; emptied before each run.
  static const ScratchDirectory scratch(ScratchUse::Entered, ScratchPlace::Memory);
  FUZZ_REQUIRE(scratch.Empty(), "cannot empty the scratch directory %s", scratch.Path().c_str());
  WriteWholeFile("DBRIDGE.CFG", input.config);
  std::set<std::string> names_before = {"DBRIDGE.CFG"};
  std::string target_name = "REDOVO.CNF";
  const bool old_target = (input.options & kOldTargetThere) != 0;
  if (old_target) {
    if ((input.options & kOldTargetLowerCase) != 0) target_name = "redovo.cnf";
    WriteWholeFile(target_name, kOldTarget);
    names_before.insert(target_name);
  }

  // Questions: overwrite, origin (twice when it is replaced), level, one per
  // area (at most one per line) and four notes pages: 8 and the lines; a
  // few more answers cover a line left half typed by the script.
  const int lines = static_cast<int>(std::count(input.config.begin(), input.config.end(), '\r'));
  FakePlatform fake(80, 25, kDisplayModes[(input.options >> 2) & 3]);
  OperatorScript script;
  const Expected expected = Decode(input.keys, script);
  Play(fake, script);
  // Once the scripted keys are used up, "y" and Enter answer every wait, as
  // many times as the configuration can have questions; a question beyond
  // that is a fault.
  AnswerEveryWait(fake, "y\r", lines + 1 + 12);

  Outcome outcome;
  try {
    outcome.status = RunKalvor(fake);
  } catch (const ScriptExhausted&) {
    FuzzFailure("the program waited for input after every question had its answer");
  }

  const std::set<std::string> names_after = DirectoryNames();
  FUZZ_REQUIRE(fake.finishes == 1, "the platform was finished %d times", fake.finishes);
  const int status = outcome.status;
  if (status == 0) {
    std::set<std::string> names = names_before;
    names.insert(target_name);
    FUZZ_REQUIRE(names_after == names, "a complete run left %zu entries in the directory",
                 names_after.size());
    outcome.target = ReadWholeFile(target_name);
    RequireTextLines(outcome.target);
  } else {
    const bool documented = (status == 10 && old_target) ||
                            (status == 255 && expected.break_scripted) ||
                            (status == 128 + SIGTERM && expected.term_scripted) ||
                            (status == 128 + SIGHUP && expected.hang_up_scripted);
    FUZZ_REQUIRE(documented, "the run ended with status %d", status);
    FUZZ_REQUIRE(names_after == names_before, "a stopped run changed the directory");
    if (old_target) {
      FUZZ_REQUIRE(ReadWholeFile(target_name) == kOldTarget,
                   "a stopped run changed the old REDOVO.CNF");
    }
  }
  const Cell* grid = fake.Cells();
  outcome.screen.assign(grid, grid + fake.Columns() * fake.Rows());
  outcome.cursor = fake.Cursor();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = Split(std::string_view(reinterpret_cast<const char*>(data), size));
  const Outcome first = RunOnce(input);
  const Outcome second = RunOnce(input);
  // To see where a seed leads: KALVOR_FUZZ_TRACE=1 conversion_fuzzer FILE.
  if (std::getenv("KALVOR_FUZZ_TRACE") != nullptr) {
    std::fprintf(stderr, "status %d, REDOVO.CNF %zu bytes\n", first.status, first.target.size());
  }
  FUZZ_REQUIRE(first.status == second.status, "the same input ended with %d, then %d", first.status,
               second.status);
  FUZZ_REQUIRE(first.target == second.target, "the same input gave two different REDOVO.CNF files");
  FUZZ_REQUIRE(first.screen == second.screen && first.cursor == second.cursor,
               "the same input left two different screens");
  return 0;
}
