// Sockets: addresses as every host reads them, the connection and listener
// of a scope, and each host's own calls (socket.inc of posix/ or win32/).

#include "host/socket.h"

#include <chrono>

#include "host/host.h"

namespace host {
namespace {

// What every host's waits share: their clock, their deadline, and the
// stop that ends them.
using Clock = std::chrono::steady_clock;

constexpr int kStopCheckMs = 100;

// A stop counts only once stops are caught; until then the first test fails and no stop signal is
// asked for.
bool stopped() { return stops_caught() && stop_signal() != 0; }

// A negative limit counts as 0, so the deadline is now. The steady clock keeps a change of the
// system time from stretching or cutting a wait.
Clock::time_point after(int timeout_ms) {
  return Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
}

}  // namespace

// Both outputs are set only after every check has passed; on false they keep what they held.
// "[::1]:8080" gives the host "::1" and the port "8080".
bool tcp_address(std::string_view address, std::string& host, std::string& port) {
  // The last colon is the split, so the colons of an IPv6 address stay in the name. A colon at 0
  // leaves no name, and name.front() below needs one.
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view name = address.substr(0, colon), number = address.substr(colon + 1);
  // At most five digits keep the value at 99999 or less, so the sum cannot overflow before the
  // range check.
  if (number.empty() || number.size() > 5) return false;
  unsigned value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  if (name.front() == '[') {
    if (name.size() < 3 || name.back() != ']') return false;
    name = name.substr(1, name.size() - 2);
  }
  // Slash and backslash are not in this set, so a path that ends in a colon and digits is still
  // refused.
  for (char c : name) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '.' || c == '-' || c == ':';
    if (!ok) return false;
  }
  host.assign(name);
  port.assign(number);
  return true;
}

DaemonSocket::~DaemonSocket() { close(); }

void DaemonSocket::close() {
  if (s_ != kNoSocket) current().close_socket(s_);
  s_ = kNoSocket;
}

Error DaemonSocket::connect(const std::string& address, int timeout_ms) {
  // The old connection goes first, since the call writes the new socket over s_.
  close();
  return current().connect(address, timeout_ms, s_);
}

Error DaemonSocket::send(std::string_view bytes, int timeout_ms) {
  return current().send(s_, bytes, timeout_ms);
}

Error DaemonSocket::send_file(const InputFile& file, char byte, int timeout_ms) {
  return current().send_file(s_, file.handle(), byte, timeout_ms);
}

Error DaemonSocket::receive(char* buf, size_t n, size_t& got, int timeout_ms) {
  return current().receive(s_, buf, n, got, timeout_ms);
}

LocalListener::~LocalListener() { close(); }

void LocalListener::close() {
  if (s_ != kNoSocket) {
    current().close_socket(s_);
    current().remove_file(path_);
  }
  s_ = kNoSocket;
}

Error LocalListener::listen(const std::string& path) {
  close();
  if (Error e = current().listen(path, s_)) return e;
  // Kept only after a successful listen, because close removes the file at this path.
  path_ = path;
  return Error();
}

Error LocalListener::accept(DaemonSocket& connection, int timeout_ms) {
  connection.close();
  return current().accept(s_, timeout_ms, connection.s_);
}

}  // namespace host

#ifdef _WIN32
#include "host/win32/socket.inc"
#else
#include "host/posix/socket.inc"
#endif
