// The one platform the console runs on; StartConsole sets it.
#include "console/platform/platform.h"

Platform* ActivePlatform = nullptr;
