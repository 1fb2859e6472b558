// The system's own facts: each host's (platform.inc of posix/ or win32/).

#include "host/platform.h"

#ifdef _WIN32
#include "host/win32/platform.inc"
#else
#include "host/posix/platform.inc"
#endif
