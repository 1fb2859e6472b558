// The adapters' settings, one row each: the environment variables that
// pkunzip and scan read and that filearea-check's configuration may set.
// From the rows follow the configuration's keys (tools/check/
// checkconfig.h: each is taken, its value checked and passed on), the
// lines of the adapters' --help and of filearea-check's, and the test of
// filearea-check --check that a path a setting names exists; a test holds
// the man pages to them. A setting added here is all of that; the adapter
// that reads it takes its name from its constant below (an unpack bound
// from its member of Bounds).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/adapters/bounds.h"
#include "tools/adapters/toolfacts.h"

namespace adapters {

inline constexpr const char* kClamdSocketVariable = "FILEAREA_CLAMD_SOCKET";
inline constexpr const char* kClamdConfVariable = "FILEAREA_CLAMD_CONF";
inline constexpr const char* kScanDbVariable = "FILEAREA_SCAN_DB";
inline constexpr const char* kScanSecondsVariable = "FILEAREA_SCAN_MAX_SECONDS";

// The adapters that read a setting, as a set.
enum Reader : unsigned { kPkunzip = 1, kScan = 2 };

// How a setting's value is read.
enum class Parse {
  kText,    // as it stands (a socket, HOST:PORT)
  kPath,    // a host path of a file or folder, which must exist
  kNumber,  // a whole number above 0 in decimal digits (whole_number)
};

struct Setting {
  const char* name;
  Parse parse;
  unsigned readers;         // kPkunzip, kScan or both
  const char* help;         // what it is, for --help
  uint64_t Bounds::*bound;  // the unpack bound it sets, or null
  // What holds while it is not set on system `on`, for --help, or null
  // for nothing.
  std::string (*unset)(System on);
};

// The time for the scan of one folder while FILEAREA_SCAN_MAX_SECONDS is
// not set: twice the time the scanner is given for any one file of it
// (the unpack bound of seconds), at most 2^32 - 1.
constexpr uint64_t default_scan_seconds(const Bounds& b) {
  return b.max_seconds < UINT32_MAX / 2 ? 2 * b.max_seconds : UINT32_MAX;
}

// Every setting, in the order --help names them.
std::span<const Setting> settings();
// The setting of a name, or null.
const Setting* setting(std::string_view name);

// The adapters of a set of readers, by name: "pkunzip", "scan",
// "pkunzip and scan".
std::string readers_text(unsigned readers);

// The lines of --help that name the settings of any of `readers`: "  NAME
// HELP (default X)", wrapped within 80 columns; with `named`, each says
// which adapters read it.
std::string settings_help(unsigned readers, bool named = false);

// Reads the bounds from the environment; false with `why` when a variable
// is set to anything but a whole number above 0.
bool read_bounds(Bounds& b, std::string& why);

}  // namespace adapters
