#include "common/delfile.h"

#include "host/host.h"

namespace common {

void delfile(const std::string& name, int16_t& result) {
  std::string_view dos = name;
  size_t nul = dos.find('\0');
  if (nul != std::string_view::npos) dos = dos.substr(0, nul);
  if (dos.empty()) {
    result = host::kFileNotFound;
    return;
  }
  host::Host& h = host::current();
  static std::string path;  // reused from call to call
  int rc = h.map_name(dos, path);
  if (rc == host::kOk) rc = h.remove(path);
  result = static_cast<int16_t>(rc);
}

}  // namespace common
