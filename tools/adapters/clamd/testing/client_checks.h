// What the tests of the clamd client share: the skip where there are no
// Unix domain sockets, and the words for what a scan gave.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tools/adapters/clamd/clamd.h"

// The daemon's tests need Unix domain sockets and a clamd started here,
// which only the POSIX host has; on Windows, clamdtcp_test scans over TCP.
#ifdef _WIN32
#define SKIP_WITHOUT_SOCKETS() \
  GTEST_SKIP() << "this host has no Unix domain sockets, and starts no clamd of its own "  \
                  "(clamdtcp_test scans through one on TCP)"
#else
#define SKIP_WITHOUT_SOCKETS() (void)0
#endif

namespace testing_support {

// A verdict's word, for the tests' messages.
inline const char* name(clamd::ScanResult::Verdict v) {
  switch (v) {
    case clamd::ScanResult::Verdict::kClean: return "clean";
    case clamd::ScanResult::Verdict::kFound: return "found";
    case clamd::ScanResult::Verdict::kFault: return "fault";
  }
  return "?";
}

// Whether a message is all printable ASCII.
inline bool printable(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

}  // namespace testing_support
