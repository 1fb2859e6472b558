#include "tools/adapters/toolfacts.h"

namespace adapters {
namespace {

// ClamAV's programs: the Debian package and where the Windows build is.
struct ClamAvRow {
  const char* name;
  const char* debian;
  const char* windows;
};
constexpr ClamAvRow kClamAv[] = {
    {"clamscan", "clamav", "ClamAV's clamscan.exe, along PATH"},
    {"clamd", "clamav-daemon", "ClamAV's clamd.exe, with TCPSocket in its clamd.conf"},
};

}  // namespace

std::string clamav_source(std::string_view program, System on) {
  for (const ClamAvRow& row : kClamAv)
    if (program == row.name)
      return on == System::kWindows ? std::string("(") + row.windows + ")"
                                    : std::string("(Debian package ") + row.debian + ")";
  return {};
}

std::vector<std::string> tool_names(std::string_view tool, System on) {
  // 7-Zip's own installer for Windows names its console program 7z.exe; it
  // takes the same command line.
  if (on == System::kWindows && tool == "7zz") return {"7zz", "7z"};
  return {std::string(tool)};
}

const char* clamd_config(System on) {
  return on == System::kWindows ? "C:\\Program Files\\ClamAV\\clamd.conf" : "/etc/clamav/clamd.conf";
}

const char* clamd_socket(System on) {
  return on == System::kWindows ? "" : "/var/run/clamav/clamd.ctl";
}

}  // namespace adapters
