// The host of this process: the real one, or a double a test put in its
// place.

#include "host/host.h"

#include "host/native.h"

namespace host {
namespace {

Host* g_current = nullptr;

}  // namespace

Host& native_host() {
#ifdef _WIN32
  static Win32Host real;
#else
  static PosixHost real;
#endif
  return real;
}

Host& current() { return g_current ? *g_current : native_host(); }

void set_current(Host* h) { g_current = h; }

}  // namespace host
