// What the adapters know of the outside tools they start and of ClamAV's
// daemon on each system: where the operator gets each tool, the names it
// goes by, and where the daemon keeps its configuration and socket. The
// tools that open archives have their rows in the formats' table
// (archive::tool_rows(), archive/formats.h), ClamAV's programs theirs here;
// each row has a column for each system, and host/platform.h says which
// this build is. The messages about a missing tool and scan's --help
// follow them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/platform.h"

namespace adapters {

using host::platform::System;

// Where the operator gets the outside tool `tool`, as a message about a
// missing one says it: "(Debian package unzip)", "(Info-ZIP's unzip.exe,
// along PATH)", "(no Windows build of arj is used)". For no tool (""),
// where none would come from: "of Debian's main archive". Empty for a
// tool of no row. (In the library archivetools, with the formats' table:
// pkunzip's.)
std::string tool_source(std::string_view tool, System on = host::platform::kSystem);

// The same for ClamAV's programs alone ("clamscan", "clamd"), which scan
// takes without the formats' table. (This and the rest: the library
// toolfacts.)
std::string clamav_source(std::string_view program, System on = host::platform::kSystem);

// The names the program of `tool` may be installed under, in the order to
// look for them.
std::vector<std::string> tool_names(std::string_view tool, System on = host::platform::kSystem);

// ClamAV's daemon: its configuration file when FILEAREA_CLAMD_CONF says
// nothing, and its socket when the configuration names none ("" for none:
// ClamAV for Windows has no socket of its own unless configured).
const char* clamd_config(System on = host::platform::kSystem);
const char* clamd_socket(System on = host::platform::kSystem);

}  // namespace adapters
