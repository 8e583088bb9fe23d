// STUB, to be replaced by the Windows console platform: it only lets
// kalvor.exe link while that platform is not in this build. It refuses to
// run, as a terminal platform refuses a standard input that is no terminal.
#include <cstdio>

#include "platform/windows/console_platform_windows.h"
#include "text/program_stop.h"

const NumberedSourceFile ThisFile(84);

std::unique_ptr<Platform> OpenConsolePlatform() {
  std::fputs("kalvor: this build has no Windows console platform yet\n", stderr);
  return nullptr;
}
