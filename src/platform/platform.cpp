// The one platform the console runs on; StartConsole sets it.
#include "platform/platform.h"

Platform* ActivePlatform = nullptr;
