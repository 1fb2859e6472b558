// Each outside tool's driver on the slow path: its arguments, the words it
// says its members were written whole with, and what its failure means.
#pragma once

#include <string>
#include <vector>

#include "tools/adapters/archive/formats.h"
#include "tools/adapters/unpack/tools.h"

namespace unpack {

// How one tool's run went.
struct ToolResult {
  std::string tool;
  std::string folder;  // where it wrote
  bool whole = false;  // it wrote the members whole, in its own words
  Failure failure;     // else why not
};

// The names of a row's tools.
std::vector<std::string> tools_of(const archive::FormatRow& row);
// Runs one tool of `row` on `path`, into a new folder of the private
// folder (a crash is run once more before it is believed).
ToolResult run_driver(const Tool& t, const archive::FormatRow& row, const std::string& path);

}  // namespace unpack
