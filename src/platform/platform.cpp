// The one platform the console runs on; StartConsole sets it.
#include "platform/platform.h"

#include "text/program_stop.h"

const NumberedSourceFile ThisFile(19);

Platform* ActivePlatform = nullptr;
