#include "tools/adapters/toolfacts.h"

namespace adapters {
namespace {

constexpr ToolFacts kTools[] = {
    {"unzip", "unzip", "Info-ZIP's unzip.exe, along PATH", ""},
    {"7zz", "7zip", "7-Zip's 7z.exe or 7zz.exe, along PATH", "7z"},
    {"lhasa", "lhasa", "lhasa.exe, along PATH", ""},
    {"clamscan", "clamav", "ClamAV's clamscan.exe, along PATH", ""},
    {"clamd", "clamav-daemon", "ClamAV's clamd.exe, with TCPSocket in its clamd.conf", ""},
};

}  // namespace

std::span<const ToolFacts> tools() { return kTools; }

const ToolFacts* tool_facts(std::string_view name) {
  for (const ToolFacts& t : kTools)
    if (name == t.name) return &t;
  return nullptr;
}

std::string tool_source(std::string_view tool, System on) {
  if (tool.empty())
    return on == System::kWindows ? "that the adapters start on Windows" : "of Debian's main archive";
  const ToolFacts* t = tool_facts(tool);
  if (!t) return {};
  return on == System::kWindows ? std::string("(") + t->windows + ")"
                                : std::string("(Debian package ") + t->debian + ")";
}

std::vector<std::string> tool_names(std::string_view tool, System on) {
  std::vector<std::string> names = {std::string(tool)};
  const ToolFacts* t = tool_facts(tool);
  if (on == System::kWindows && t && *t->windows_alias) names.emplace_back(t->windows_alias);
  return names;
}

const char* clamd_config(System on) {
  return on == System::kWindows ? "C:\\Program Files\\ClamAV\\clamd.conf" : "/etc/clamav/clamd.conf";
}

const char* clamd_socket(System on) {
  return on == System::kWindows ? "" : "/var/run/clamav/clamd.ctl";
}

}  // namespace adapters
