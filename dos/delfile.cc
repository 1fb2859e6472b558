/*
 * Maps a DOS name to a host path, removes that file and turns the host's error into a DOS code.
 */
#include "dos/delfile.h"

#include "host/host.h"

namespace dos {

int16_t delfile(const std::string& name, std::string& host_path, host::Error& why) {
  std::string_view dos = host::cut_at_nul(name);
  if (dos.empty()) {
    why = host::Error(host::Code::kFileNotFound);
    return host::dos::kFileNotFound;
  }
  host::Host& h = host::current();
  why = h.map_name(dos, host_path);
  // After a failed mapping remove is skipped, so why keeps the mapping error.
  if (!why) why = h.remove(host_path);
  return static_cast<int16_t>(host::dos_code(why));
}

int16_t delfile(const std::string& name, std::string& host_path) {
  host::Error why;
  return delfile(name, host_path, why);
}

}  // namespace dos
