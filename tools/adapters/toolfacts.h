// What the adapters know of the outside tools they start and of ClamAV's
// daemon on each system: where the operator gets each tool, the names it
// goes by, and where the daemon keeps its configuration and socket. One
// row per tool, with a column for each system (host/platform.h says which
// this build is); the messages about a missing tool and scan's --help
// follow them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform.h"

namespace adapters {

using host::platform::System;

struct ToolFacts {
  const char* name;     // as the adapters run it ("7zz")
  const char* debian;   // its Debian package ("7zip")
  const char* windows;  // its Windows build, as a message says where it is
  // Another name its Windows build goes by, looked for after `name`, or ""
  // (7-Zip's own installer names its console program 7z.exe; it takes the
  // same command line).
  const char* windows_alias;
};
std::span<const ToolFacts> tools();
const ToolFacts* tool_facts(std::string_view name);

// Where the operator gets the outside tool `tool`, as a message about a
// missing one says it: "(Debian package unzip)", "(Info-ZIP's unzip.exe,
// along PATH)". For no tool (""), where none would come from: "of Debian's
// main archive". Empty for a tool of no row.
std::string tool_source(std::string_view tool, System on = host::platform::kSystem);

// The names the program of `tool` may be installed under, in the order to
// look for them.
std::vector<std::string> tool_names(std::string_view tool, System on = host::platform::kSystem);

// ClamAV's daemon: its configuration file when FILEAREA_CLAMD_CONF says
// nothing, and its socket when the configuration names none ("" for none:
// ClamAV for Windows has no socket of its own unless configured).
const char* clamd_config(System on = host::platform::kSystem);
const char* clamd_socket(System on = host::platform::kSystem);

}  // namespace adapters
