// Where the tools that open archives come from, by the rows of the
// formats' table (archive::tool_rows()); ClamAV's programs by theirs.
#include "tools/adapters/archive/formats.h"
#include "tools/adapters/toolfacts.h"

namespace adapters {

std::string tool_source(std::string_view tool, System on) {
  if (tool.empty())
    return on == System::kWindows ? "that the adapters start on Windows" : "of Debian's main archive";
  const archive::ToolRow* row = archive::tool_row(tool);
  if (!row) return clamav_source(tool, on);
  if (on != System::kWindows) return std::string("(Debian package ") + row->debian + ")";
  // Their Windows builds are found along PATH.
  return *row->windows ? std::string("(") + row->windows + ", along PATH)"
                       : "(no Windows build of " + std::string(tool) + " is used)";
}

}  // namespace adapters
