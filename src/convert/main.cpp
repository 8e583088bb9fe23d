// kalvor: converts DBRIDGE.CFG in the current directory into REDOVO.CNF.
#include "console/platform/terminal_platform.h"
#include "convert/program_flow.h"

int main() {
  std::unique_ptr<Platform> platform = OpenTerminalPlatform();
  if (!platform) return 1;
  return RunKalvor(*platform);
}
