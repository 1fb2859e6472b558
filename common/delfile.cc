/*
 * Deletes the file that a DOS name maps to and returns the host's code.
 */
#include "common/delfile.h"

#include "host/host.h"

namespace common {

int16_t delfile(const std::string& name, std::string& host_path) {
  std::string_view dos = host::cut_at_nul(name);
  // An empty name returns before host_path is touched.
  if (dos.empty()) return host::kFileNotFound;
  host::Host& h = host::current();
  int rc = h.map_name(dos, host_path);
  if (rc == host::kOk) rc = h.remove(host_path);
  return static_cast<int16_t>(rc);
}

}  // namespace common
