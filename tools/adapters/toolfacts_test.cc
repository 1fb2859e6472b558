// Every outside tool the adapters start says where it comes from, on each
// system: the messages about a missing one name it.
#include "tools/adapters/toolfacts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/adapters/archive/formats.h"

namespace {

using adapters::System;

TEST(ToolFacts, EveryToolSaysWhereItComesFromOnEachSystem) {
  // ClamAV's programs have no row in the formats' table, so they are listed by hand.
  std::vector<std::string> tools = {"clamscan", "clamd"};
  for (const archive::FormatRow& row : archive::formats()) {
    if (row.tool) tools.emplace_back(row.tool);
    std::string_view list = row.tools ? row.tools : "";
    while (!list.empty()) {
      size_t blank = list.find(' ');
      // With no blank left, npos makes substr() take the rest and the whole list is then removed,
      // which ends the loop: "a b" gives a, then b.
      tools.emplace_back(list.substr(0, blank));
      list.remove_prefix(blank == std::string_view::npos ? list.size() : blank + 1);
    }
  }
  for (const std::string& tool : tools) {
    // Searching back from position 0 can match only there, so this tests how the text starts.
    EXPECT_EQ(adapters::tool_source(tool, System::kDebian).rfind("(Debian package ", 0), 0u) << tool;
    std::string windows = adapters::tool_source(tool, System::kWindows);
    // More than two characters rules out a bare "()".
    EXPECT_TRUE(windows.size() > 2 && windows.front() == '(' && windows.back() == ')') << tool;
  }
  EXPECT_EQ(adapters::tool_source("clamd", System::kWindows),
            "(ClamAV's clamd.exe, with TCPSocket in its clamd.conf)");
  EXPECT_EQ(adapters::tool_source("no-such-tool"), "");
}

}  // namespace
