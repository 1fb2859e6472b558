// What the commands that drive the others need from the host besides the
// file operations of host.h: where the running program lies, its working
// folder and environment, a run whose standard output goes to a file, and
// the moment a file's entry last changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

// The folder that holds the running program, without a trailing separator; ""
// when the host cannot tell.
std::string program_folder();

// The folder of the suite's private programs (the tool adapters) for a
// command installed in PREFIX/bin: PREFIX/lib/filearea. "" for a command
// anywhere else, which finds the adapters on PATH only.
std::string private_folder();

// 0 or a DOS code.
int change_dir(const std::string& path);
int set_env(const std::string& name, const std::string& value);

// Runs a program as run_program does, its standard input the null device
// and its standard output the file `out_path` (created or emptied), and
// its standard error too when `errors_too`, else the caller's.
RunOutcome run_program_to_file(const std::string& path, const std::vector<std::string>& args,
                               const std::string& out_path, bool errors_too);

// Stop requests: an interrupt, a hang-up or a termination request (SIGINT,
// SIGHUP, SIGTERM; on Windows Ctrl-C, Ctrl-Break and the console closing).
// From pass_on_stops() on, a program that run_program (host.h) or
// run_program_to_file starts runs in a process group of its own (on
// Windows a job object, which also ends it when this process is ended),
// and a stop request that comes while it runs is passed on to that group;
// the wait for it then lasts at most `bound_seconds` longer before
// everything in the group is killed. The first request is noted, ends no
// program by itself, and keeps any further program from starting (such a
// run ends as kKilled by that signal at once).
void pass_on_stops(unsigned bound_seconds);
// The signal of the first stop request, or 0.
int stop_requested();
// Ends this process by that signal, as if it had never been caught (on
// Windows with the exit code of a program that Ctrl-C ended).
[[noreturn]] void end_by_stop(int signal);

// The name of the user this process runs as; "" when the host cannot tell.
std::string user_name();

// Whether this process may write the file or folder `path`: 0, or the DOS
// code of why not (5 for no permission or a read-only file, 2 or 3 when it
// is missing). Changes nothing.
int can_write(const std::string& path);

// The moment the file's entry last changed (its data, its stamp, its
// permissions), in nanoseconds; any change of its stamp changes it. 0 or a
// DOS code.
int change_moment(const std::string& path, int64_t& ns);

}  // namespace host
