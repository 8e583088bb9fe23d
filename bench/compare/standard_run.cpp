/*
 * Turns a configuration into a scripted operator session and runs the program on it with standard
 * output diverted. The echo areas counted in the text decide how many area answers are scripted
 * between the opening prompts and the notes pages. The platform gets its first step names and the
 * script before the program starts, and the output descriptor is put back once it returns.
 */
#include "standard_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "convert/program_flow.h"

namespace {

// Each character of text, then Enter, as an arrival of its own.
void Type(std::vector<NamedArrival>& keys, const std::string& text, const std::string& echo_step,
          std::vector<std::string> after_enter) {
  for (const char character : text) {
    keys.push_back({KeysArrival(std::string(1, character)), {echo_step}});
  }
  keys.push_back({KeysArrival("\r"), std::move(after_enter)});
}

}  // namespace

std::vector<NamedArrival> OperatorKeys(int areas) {
  std::vector<NamedArrival> keys;
  Type(keys, "y", "echoed key", {"origin closed, level opens"});
  Type(keys, "100", "echoed key", {"level closed, first area prompt"});
  for (int area = 1; area <= areas; ++area) {
    const bool last = area == areas;
    const std::vector<std::string> after =
        last ? std::vector<std::string>{"areas closed, notes page 1"}
             : std::vector<std::string>{"next area prompt"};
    // Areas 3, 6, 9 and so on get a typed 50, three arrivals with Enter; the others get Enter
    // alone, as Type's loop has no characters to send.
    Type(keys, area % 3 == 0 ? "50" : "", "echoed key", after);
  }
  for (int page = 1; page <= 3; ++page) keys.push_back({KeysArrival(" "), {"notes page turned"}});
  keys.push_back({KeysArrival(" "), {"notes closed", "close: cursor to row 24"}});
  return keys;
}

int CountAreas(const std::string& configuration) {
  std::istringstream lines(configuration);
  std::string line;
  int areas = 0;
  while (std::getline(lines, line)) {
    // Searching back from position 0 can match only at the line's start, so this is a prefix test.
    if (line.rfind("ECHO AREA", 0) == 0) ++areas;
  }
  return areas;
}

int RunStandard(RecordingPlatform& platform, const std::string& configuration) {
  platform.NameFirstSteps({"screen cleared, title window", "origin window opens"});
  platform.Script(OperatorKeys(CountAreas(configuration)));
  // Text already buffered must go out before the descriptor is redirected, or a later flush would
  // send it to /dev/null.
  std::fflush(stdout);
  const int saved_output = dup(STDOUT_FILENO);
  const int nowhere = open("/dev/null", O_WRONLY);
  if (nowhere >= 0) dup2(nowhere, STDOUT_FILENO);
  const int status = RunKalvor(platform);
  if (saved_output >= 0) dup2(saved_output, STDOUT_FILENO);
  for (const int fd : {saved_output, nowhere}) {
    if (fd >= 0) close(fd);
  }
  return status;
}
