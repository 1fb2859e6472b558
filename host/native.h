// What each host's own file (host-posix.cc, host-win32.cc) gives the part
// of the host layer that all hosts share (host.cc).
#pragma once

#include <optional>
#include <string>

#include "host/host.h"

namespace host {

// The real host of this process.
Host& native_host();

// The program's whole command line in the code page its words are taken in,
// where the host keeps one; nullopt where the host hands over words only.
std::optional<std::string> native_command_line();

}  // namespace host
