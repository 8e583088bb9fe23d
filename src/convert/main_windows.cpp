// kalvor.exe: converts DBRIDGE.CFG in the current directory into REDOVO.CNF,
// in a Windows console.
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "convert/command_line.h"
#include "convert/program_flow.h"
#include "platform/batch_platform.h"
#include "platform/windows/console_platform_windows.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(85);

int main(int argc, char** argv) {
  // The C library's descriptors start in text mode, which would turn every
  // LF written into CR LF and end what is read at a Ctrl-Z: the program's
  // bytes go out and come in as they are, as on the PC, on the standard
  // streams and on every descriptor opened later.
  _fmode = _O_BINARY;
  for (const int descriptor : {0, 1, 2}) _setmode(descriptor, _O_BINARY);
  // Asked before the console is looked at: --help needs none, and a wrong
  // argument must not start a run.
  const CommandLine command_line =
      ReadCommandLine(std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (command_line.request != CommandLineRequest::Run &&
      command_line.request != CommandLineRequest::Batch) {
    return AnswerWithoutRun(command_line);
  }
  std::unique_ptr<Platform> platform;
  try {
    platform = command_line.request == CommandLineRequest::Batch ? OpenBatchPlatform()
                                                                 : OpenConsolePlatform();
  } catch (const std::bad_alloc&) {
    // Nothing of the console is taken yet.
    std::fputs("kalvor: not enough memory to start\n", stderr);
    return 1;
  }
  if (!platform) return 1;
  return RunKalvor(*platform);
}
