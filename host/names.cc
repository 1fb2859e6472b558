// Host paths, put together by each host's own rule (names.inc of posix/ or
// win32/).

#include "host/names.h"

#ifdef _WIN32
#include "host/win32/names.inc"
#else
#include "host/posix/names.inc"
#endif

namespace host {

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path;
  join_path(dir, name, path);
  return path;
}

}  // namespace host
