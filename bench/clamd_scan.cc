// clamd_scan SOCKET PATH...: every file under the paths through the clamd
// client, one connection a file, as the scan adapter does with a daemon.
// Prints "PATH: NAME FOUND" for each file found. Exit 0 all clean, 1 found,
// 126 a fault (the first one is printed).
#include <filesystem>
#include <iostream>

#include "tools/clamd.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: clamd_scan SOCKET PATH...\n";
    return 2;
  }
  clamd::Connection c;
  c.socket = argv[1];
  int rc = 0;
  auto one = [&](const std::filesystem::path& p) {
    clamd::ScanResult r = clamd::clamd_scan_file(c, p.string());
    if (r.verdict == clamd::ScanResult::Verdict::kFound) {
      std::cout << clamd::shown(p.string()) << ": " << r.detail << " FOUND\n";
      rc = 1;
    } else if (r.verdict == clamd::ScanResult::Verdict::kFault) {
      std::cerr << "clamd_scan: " << r.detail << "\n";
      return false;
    }
    return true;
  };
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path p = argv[i];
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file() && !one(e.path())) return 126;
    } else if (!one(p)) {
      return 126;
    }
  }
  return rc;
}
