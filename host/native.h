// What the host's own folder (posix/, win32/) gives the part of the host
// layer that all hosts share: the class of the real host, and its command
// line.
#pragma once

#include <optional>
#include <string>

#ifdef _WIN32
#include "host/win32/host.h"
#else
#include "host/posix/host.h"
#endif

namespace host {

// The real host of this process.
Host& native_host();

// The program's whole command line in the code page its words are taken in,
// where the host keeps one; nullopt where the host hands over words only.
std::optional<std::string> native_command_line();

}  // namespace host
