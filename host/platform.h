// What the adapters must know of the system they run on, besides its
// calls: where the operator gets each outside tool they start, the names
// a tool goes by, and where ClamAV's daemon keeps its configuration and
// socket. Each host says it for its own system (platform.inc of posix/
// or win32/): the POSIX host for Debian.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host::platform {

// Where the operator gets the outside tool `tool` ("unzip", "7zz",
// "lhasa", "bsdtar", "unar", "arj", "gzip", "bzip2", "xz", "zstd",
// "nomarch", "arc", "clamscan", "clamd"), as a message about a missing one says it:
// "(Debian package unzip)". For no tool (""), where none would come from:
// "of Debian's main archive".
std::string tool_source(std::string_view tool);

// The names the program of `tool` may be installed under, in the order to
// look for them ("7zz" is 7z.exe in 7-Zip's own installer).
std::vector<std::string> tool_names(std::string_view tool);

// ClamAV's daemon: its configuration file when FILEAREA_CLAMD_CONF says
// nothing, and its socket when the configuration names none ("" for
// none: ClamAV for Windows has no socket of its own unless configured).
const char* clamd_config();
const char* clamd_socket();

// Whether a program that holds a file open goes on writing into it after
// another one has put a new file in its place, unseen by whoever opens the
// name (POSIX); false where the system refuses such a replace while a
// writer holds the file (Windows), so that there is nothing to watch for.
bool replaced_file_stays_writable();

}  // namespace host::platform
