#include "flagor/splitpath.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace flagor {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Copies as much of `part` as `out` has room for; the count is the part's
// full length (held within 16 bits).
void put(std::string_view part, std::string& out, int16_t& count) {
  size_t n = std::min(part.size(), out.size());
  if (n != 0) std::memcpy(out.data(), part.data(), n);
  count = static_cast<int16_t>(std::min<size_t>(part.size(), INT16_MAX));
}

}  // namespace

void splitpath(const std::string& path, std::string& drive, int16_t& hasdrive, std::string& dir,
               int16_t& dirlen, std::string& fname, int16_t& fnamelen) {
  hasdrive = 0;
  dirlen = 0;
  fnamelen = 0;
  std::string_view p = path;
  if (p.empty()) return;

  size_t k = p.size();
  while (k > 0 && !is_separator(p[k - 1])) --k;
  if (k == 0) {  // no separator: all of it is the file name
    put(p, fname, fnamelen);
    return;
  }
  --k;  // the separator nearest to the file name
  put(p.substr(k + 1), fname, fnamelen);

  size_t colon;  // the colon that decides the drive, if any
  if (p[k] == ':') {
    colon = k;
  } else {
    colon = p.rfind(':', k == 0 ? 0 : k - 1);
    if (k == 0) colon = std::string_view::npos;
    size_t from = colon == std::string_view::npos ? 0 : colon + 1;
    std::string_view d = p.substr(from, k - from);
    if (d.empty()) d = p.substr(k, 1);  // the root: the separator itself
    put(d, dir, dirlen);
  }
  if (colon != std::string_view::npos && colon > 0) {
    if (!drive.empty()) drive[0] = p[colon - 1];
    hasdrive = 1;
  }
}

}  // namespace flagor
