// Mapping DOS names onto the host: a name on a drive never leads out of the
// drive's folder, an absolute name never keeps a `..`, and every mapped
// path fits the host's limits.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz.h"
#include "host/host.h"

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

std::string root() {
  static const std::string dir = [] {
    auto p = fuzz_folder() / "names";
    std::filesystem::create_directories(p / "Sub" / "deeper");
    // The two names in Sub differ only in case, so a host that tells case apart has two candidates
    // for one DOS name.
    for (const char* n : {"ABC", "abc.zip", "Sub/x.TXT", "Sub/X.txt"})
      std::ofstream(p / n) << "x";
    return p.string();
  }();
  return dir;
}

// Compares whole components, so "a..b" passes while "a/.." is caught at its second piece, from 2
// to 4. With no separator left, j becomes the size and i steps past it, which ends the loop.
bool has_dotdot(const std::string& path) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find(kSep, i);
    if (j == std::string::npos) j = path.size();
    if (path.compare(i, j - i, "..") == 0 && j - i == 2) return true;
    i = j + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static runs this once, before the first map_name call.
  static const bool once = [] {
#ifdef _WIN32
    _putenv_s("FILEAREA_DRIVE_D", root().c_str());
#else
    setenv("FILEAREA_DRIVE_D", root().c_str(), 1);
#endif
    return true;
  }();
  (void)once;
  std::string dos(reinterpret_cast<const char*>(data), size);
  std::string path;
  if (host::current().map_name(dos, path)) return 0;
  FUZZ_CHECK(path.size() < 4096);
  FUZZ_CHECK(path.find('\0') == std::string::npos);
  // The checks below judge the name only up to its first NUL, or whole if it has none.
  std::string_view cut = std::string_view(dos).substr(0, dos.find('\0'));
  bool on_drive = cut.size() >= 2 && cut[1] == ':' && (cut[0] == 'D' || cut[0] == 'd');
  if (on_drive) {
    // The separator is part of the comparison, so a sibling folder such as names2 does not pass as
    // inside names.
    FUZZ_CHECK(path == root() || path.compare(0, root().size() + 1, root() + kSep) == 0);
    FUZZ_CHECK(!has_dotdot(path));
  } else if (!cut.empty() && (cut[0] == '\\' || cut[0] == '/')) {
    FUZZ_CHECK(path[0] == kSep);
    FUZZ_CHECK(!has_dotdot(path));
  }
  return 0;
}
