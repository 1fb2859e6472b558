// Sockets to a daemon: a stream connection to a Unix domain socket named by
// its path (POSIX hosts), with descriptors of open files passed along, or
// to a TCP port given as HOST:PORT (every host; no descriptors there).
// Every call that waits takes a time limit in milliseconds and returns an
// empty string on success, else a message that says what went wrong (never
// a raw byte from the other end). The host's implementations are
// socket-posix.cc and socket-win32.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// From now on every wait of the calls below also ends, with a message that
// ends in "stopped", as soon as `stopped` returns other than 0 (the tool
// adapters pass their stop signal); it is asked at least every 100 ms.
void end_waits_when(int (*stopped)());

// Whether `address` is HOST:PORT (a name or IPv4 address, or an IPv6 one in
// brackets, and a port of 1 to 65535) rather than a socket's path; a path
// always holds a slash or a backslash. `host` and `port` are its parts.
inline bool tcp_address(std::string_view address, std::string& host, std::string& port) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view name = address.substr(0, colon), number = address.substr(colon + 1);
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
  for (char c : name) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '.' || c == '-' || c == ':';
    if (!ok) return false;
  }
  host.assign(name);
  port.assign(number);
  return true;
}

// A plain file opened for reading, to be read here or handed to a daemon.
// Anything that is not a plain file (a folder, a pipe, a device) is refused
// without waiting on it.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  std::string open(const std::string& path);
  // Up to n bytes; got == 0 at the end of the file.
  std::string read(char* buf, size_t n, size_t& got);
  void close();

 private:
  friend class DaemonSocket;
  std::intptr_t fd_ = -1;  // a descriptor, or on Windows a handle
};

class DaemonSocket {
 public:
  DaemonSocket() = default;
  ~DaemonSocket();
  DaemonSocket(const DaemonSocket&) = delete;
  DaemonSocket& operator=(const DaemonSocket&) = delete;

  // `address` is a socket's path or HOST:PORT (tcp_address).
  std::string connect(const std::string& address, int timeout_ms);
  // All of `bytes`, or a message.
  std::string send(std::string_view bytes, int timeout_ms);
  // One byte of `byte` with the descriptor of `file` attached; the other
  // end reads the file through it, whatever its own rights on the file.
  std::string send_descriptor(const ReadOnlyFile& file, char byte, int timeout_ms);
  // What has arrived, at most n bytes, waiting for at least one; got == 0
  // when the other end has closed the connection.
  std::string receive(char* buf, size_t n, size_t& got, int timeout_ms);
  void close();

 private:
  friend class LocalListener;
  std::string connect_tcp(const std::string& name, const std::string& port, int timeout_ms);
  std::intptr_t fd_ = -1;
};

// A listening socket at a path of its own, removed again by close: the
// stand-in daemons of tests listen on one.
class LocalListener {
 public:
  LocalListener() = default;
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  std::string listen(const std::string& path);
  std::string accept(DaemonSocket& connection, int timeout_ms);
  void close();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace host
