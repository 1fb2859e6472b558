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

// The folder that holds the running program, without a trailing `/`; ""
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
int run_program_to_file(const std::string& path, const std::vector<std::string>& args,
                        const std::string& out_path, bool errors_too, int& exit_code);

// The moment the file's entry last changed (its data, its stamp, its
// permissions), in nanoseconds; any change of its stamp changes it. 0 or a
// DOS code.
int change_moment(const std::string& path, int64_t& ns);

}  // namespace host
