// What each host's own file (host-posix.cc, host-win32.cc) gives the part
// of the host layer that all hosts share (host.cc).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

#ifndef _WIN32
#include <spawn.h>
#endif

namespace host {

// The real host of this process.
Host& native_host();

// The program's whole command line in the code page its words are taken in,
// where the host keeps one; nullopt where the host hands over words only.
std::optional<std::string> native_command_line();

#ifndef _WIN32
// Starts a program with the file actions given (nullptr: none) and waits
// for its end, in a process group of its own once stops are passed on
// (process.h). run_program and run_program_to_file both run through it.
// When it cannot start, `spawn_error` (if given) receives the system's
// error number.
RunOutcome spawn_and_wait(const std::string& path, const std::vector<std::string>& args,
                          const posix_spawn_file_actions_t* file_actions,
                          int* spawn_error = nullptr);
#endif

}  // namespace host
