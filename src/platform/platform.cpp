// The one platform the console runs on; StartConsole sets it.
#include "platform/platform.h"

#include <unistd.h>

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(19);

Platform* ActivePlatform = nullptr;

bool Platform::WriteLastLine(std::string_view line) {
  WriteAll(STDOUT_FILENO, line);
  return true;
}
