// Programs: the launcher and the search along PATH are each host's own
// (process.inc of posix/ or win32/).

#include "host/process.h"

#include "host/host.h"

#ifdef _WIN32
#include "host/win32/process.inc"
#else
#include "host/posix/process.inc"
#endif
