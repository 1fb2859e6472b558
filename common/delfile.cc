#include "common/delfile.h"

#include "host/host.h"

namespace common {

void delfile(const std::string& name, int16_t& result) {
  std::string_view dos = host::cut_at_nul(name);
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
