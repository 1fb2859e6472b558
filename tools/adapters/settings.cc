/*
 * Keeps one constant table of settings and answers from it: a lookup by name, the text for --help,
 * and the reading of the unpack bounds from the environment. A row's two optional pointers steer
 * the work. read_bounds passes over a row whose bound is null, and settings_help prints no default
 * where unset is null. Callers get views and pointers into the static table, so these stay valid
 * for the whole run.
 */
#include "tools/adapters/settings.h"

#include <algorithm>
#include <optional>

#include "command/command.h"
#include "host/host.h"

namespace adapters {
namespace {

// The default of an unpack bound, as Bounds has it.
template <uint64_t Bounds::*kBound>
std::string bound_default(System) {
  return std::to_string(Bounds{}.*kBound);
}

// Twice the built-in bound of seconds, whatever FILEAREA_UNPACK_MAX_SECONDS says in the
// environment when help is printed.
std::string scan_seconds_default(System) { return std::to_string(default_scan_seconds(Bounds{})); }

std::string clamd_config_default(System on) { return clamd_config(on); }

constexpr unsigned kBoth = kPkunzip | kScan;

// The order of the rows is the order of the help lines.
constexpr Setting kSettings[] = {
    {"FILEAREA_UNPACK_MAX_BYTES", Parse::kNumber, kBoth, "bytes an upload unpacks to in all",
     &Bounds::max_bytes, bound_default<&Bounds::max_bytes>},
    {"FILEAREA_UNPACK_MAX_MEMBERS", Parse::kNumber, kBoth, "files and folders of an upload",
     &Bounds::max_members, bound_default<&Bounds::max_members>},
    {"FILEAREA_UNPACK_MAX_RATIO", Parse::kNumber, kBoth,
     "unpacked bytes per byte of the upload, past 64 MiB", &Bounds::max_ratio,
     bound_default<&Bounds::max_ratio>},
    {"FILEAREA_UNPACK_MAX_SECONDS", Parse::kNumber, kBoth,
     "seconds to test and unpack an upload; the scanner's time for one file", &Bounds::max_seconds,
     bound_default<&Bounds::max_seconds>},
    {"FILEAREA_UNPACK_MAX_DEPTH", Parse::kNumber, kBoth,
     "how deep an archive may lie inside the upload", &Bounds::max_depth,
     bound_default<&Bounds::max_depth>},
    {"FILEAREA_UNPACK_MAX_MEMORY", Parse::kNumber, kBoth,
     "memory of an outside tool that unpacks, in bytes", &Bounds::max_memory,
     bound_default<&Bounds::max_memory>},
    {kScanSecondsVariable, Parse::kNumber, kScan,
     "seconds for the scan of one folder, twice FILEAREA_UNPACK_MAX_SECONDS unless set; past "
     "them the scanner is stopped and scan ends with 126",
     nullptr, scan_seconds_default},
    {kClamdSocketVariable, Parse::kText, kScan, "the socket, or HOST:PORT, of a clamd to scan with",
     nullptr, nullptr},
    {kClamdConfVariable, Parse::kPath, kScan,
     "that clamd's configuration, checked before it is used", nullptr, clamd_config_default},
    {kScanDbVariable, Parse::kPath, kScan, "a signature file or folder for clamscan", nullptr,
     nullptr},
};

}  // namespace

std::span<const Setting> settings() { return kSettings; }

const Setting* setting(std::string_view name) {
  for (const Setting& s : kSettings)
    if (name == s.name) return &s;
  return nullptr;
}

// A set that is neither both nor kPkunzip alone reads as "scan", so the caller has to pass a set
// that is not empty.
std::string readers_text(unsigned readers) {
  if (readers == kBoth) return "pkunzip and scan";
  return readers == kPkunzip ? "pkunzip" : "scan";
}

// The first pass measures the longest name among the chosen rows, the second lays them out. With
// FILEAREA_UNPACK_MAX_SECONDS, 27 characters, the help text starts after 27 + 4 = 31 columns, and
// wrapped lines are indented as far.
std::string settings_help(unsigned readers, bool named) {
  size_t column = 0;
  for (const Setting& s : kSettings)
    if (s.readers & readers) column = std::max(column, std::string_view(s.name).size());
  column += 4;  // two blanks before the name, two after the longest
  std::string text;
  for (const Setting& s : kSettings) {
    if (!(s.readers & readers)) continue;
    std::string first = std::string("  ") + s.name;
    first.resize(column, ' ');
    std::string line = s.help;
    if (s.unset) line += " (default " + s.unset(host::platform::kSystem) + ")";
    if (named) line += "; read by " + readers_text(s.readers);
    text += command::wrap(line, first, std::string(column, ' '));
  }
  return text;
}

// A variable that is not set leaves its member of b as the caller filled it. On false, rows before
// the bad one have already been written to b.
bool read_bounds(Bounds& b, std::string& why) {
  for (const Setting& s : kSettings) {
    if (!s.bound) continue;
    std::optional<std::string> text = host::current().env(s.name);
    if (!text) continue;
    uint64_t n = 0;
    if (!whole_number(text->c_str(), n)) {
      why = std::string(s.name) + " must be a whole number above 0, not \"" + *text + "\"";
      return false;
    }
    b.*s.bound = n;
  }
  return true;
}

}  // namespace adapters
