/*
 * Checks and shortens member names purely as text, without touching the file system.
 */
#include "tools/adapters/archive/archive.h"

namespace archive {

bool leads_out(std::string_view name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    // Only a whole part counts: `a\..\b` matches, `..a` does not.
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string shown(std::string_view name) {
  // A cut name comes to 203 bytes, dots included.
  return name.size() > 200 ? std::string(name.substr(0, 200)) + "..." : std::string(name);
}

}  // namespace archive
