// kalvor: converts DBRIDGE.CFG in the current directory into REDOVO.CNF.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <string_view>
#include <vector>

#include "convert/command_line.h"
#include "convert/program_flow.h"
#include "platform/batch_platform.h"
#include "platform/start_limits.h"
#include "platform/terminal_platform.h"
#include "text/interrupted_calls.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(41);

namespace {

// Standard descriptors closed at start are given /dev/null before anything
// else is opened: otherwise the first file or pipe the program opens takes
// the number, and the terminal's wake-up pipe read as standard input would
// wait forever. Input reads as at its end; output is opened for reading
// only, so that its writes still fail as on a closed descriptor (EBADF)
// and a lost transcript is still told. False when /dev/null cannot be had.
bool OpenClosedStandardDescriptors() {
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = RetryInterrupted([] { return open("/dev/null", O_RDONLY | O_NOCTTY); });
    if (opened == descriptor) continue;
    if (opened >= 0) close(opened);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenClosedStandardDescriptors()) {
    std::fputs("kalvor: cannot open /dev/null for a closed standard input or output\n", stderr);
    return 1;
  }
  // Before anything is allocated: past these limits the process would end
  // with a signal somewhere inside instead of with a refusal.
  if (const char* shortfall = StartLimitShortfall(argv)) {
    std::fputs(shortfall, stderr);
    return 1;
  }
  // Asked before the terminal is looked at: --help needs none, and a wrong
  // argument must not start a run.
  const CommandLine command_line =
      ReadCommandLine(std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (command_line.request != CommandLineRequest::Run &&
      command_line.request != CommandLineRequest::Batch) {
    return AnswerWithoutRun(command_line);
  }
  // Past a file size limit (ulimit -f) a write must fail with EFBIG, which
  // the run reports as a full disk, instead of killing the process with the
  // new file unfinished.
  std::signal(SIGXFSZ, SIG_IGN);
  std::unique_ptr<Platform> platform;
  try {
    platform = command_line.request == CommandLineRequest::Batch ? OpenBatchPlatform()
                                                                 : OpenTerminalPlatform();
  } catch (const std::bad_alloc&) {
    // Nothing of the terminal is taken yet.
    std::fputs("kalvor: not enough memory to start\n", stderr);
    return 1;
  }
  if (!platform) return 1;
  return RunKalvor(*platform);
}
