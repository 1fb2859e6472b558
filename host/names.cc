// Host paths, put together by each host's own rule (names.inc of posix/ or
// win32/).

#include "host/names.h"

#ifdef _WIN32
#include "host/win32/names.inc"
#else
#include "host/posix/names.inc"
#endif
