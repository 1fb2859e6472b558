// Where the operator gets each outside tool the adapters start, as their
// messages about a missing one say it: a Debian package, or on Windows the
// tool's own Windows build, found along PATH. For no tool (""), where none
// would come from.
#pragma once

#include <string>
#include <string_view>

namespace adapters {

inline std::string tool_source(std::string_view tool) {
#ifdef _WIN32
  if (tool == "unzip") return "(Info-ZIP's unzip.exe, along PATH)";
  if (tool == "7zz") return "(7-Zip's 7z.exe or 7zz.exe, along PATH)";
  if (tool == "lhasa") return "(lhasa.exe, along PATH)";
  if (tool == "clamscan") return "(ClamAV's clamscan.exe, along PATH)";
  if (tool.empty()) return "that the adapters start on Windows";
#else
  if (tool == "unzip") return "(Debian package unzip)";
  if (tool == "7zz") return "(Debian package 7zip)";
  if (tool == "lhasa") return "(Debian package lhasa)";
  if (tool == "clamscan") return "(Debian package clamav)";
  if (tool.empty()) return "of Debian's main archive";
#endif
  return {};
}

}  // namespace adapters
