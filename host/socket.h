// Sockets to a daemon: a stream connection to a Unix domain socket named by
// its path (POSIX hosts), with descriptors of open files passed along, or
// to a TCP port given as HOST:PORT (every host; no descriptors there).
// Every call that waits takes a time limit in milliseconds; one that runs
// out is kTimedOut, and once stops are caught (process.h) a stop request
// ends every wait with kStopped. An error's words never hold a raw byte
// from the other end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/error.h"
#include "host/files.h"

namespace host {

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

class Sockets {
 public:
  virtual ~Sockets() = default;

  // `address` is a socket's path or HOST:PORT (tcp_address).
  virtual Error connect(const std::string& address, int timeout_ms, Socket& s) = 0;
  // All of `bytes`, or why not.
  virtual Error send(Socket s, std::string_view bytes, int timeout_ms) = 0;
  // One byte of `byte` with the descriptor of the open file `file`
  // attached; the other end reads the file through it, whatever its own
  // rights on the file.
  virtual Error send_file(Socket s, Handle file, char byte, int timeout_ms) = 0;
  // What has arrived, at most n bytes, waiting for at least one; got == 0
  // when the other end has closed the connection.
  virtual Error receive(Socket s, char* buf, size_t n, size_t& got, int timeout_ms) = 0;
  virtual void close_socket(Socket s) = 0;
  // A listening socket at the path `path` (the stand-in daemons of tests).
  virtual Error listen(const std::string& path, Socket& s) = 0;
  virtual Error accept(Socket listener, int timeout_ms, Socket& connection) = 0;
};

// Whether `address` is HOST:PORT (a name or IPv4 address, or an IPv6 one in
// brackets, and a port of 1 to 65535) rather than a socket's path; a path
// always holds a slash or a backslash. `host` and `port` are its parts.
bool tcp_address(std::string_view address, std::string& host, std::string& port);

// A connection, closed at the end of its scope.
class DaemonSocket {
 public:
  DaemonSocket() = default;
  ~DaemonSocket();
  DaemonSocket(const DaemonSocket&) = delete;
  DaemonSocket& operator=(const DaemonSocket&) = delete;

  Error connect(const std::string& address, int timeout_ms);
  Error send(std::string_view bytes, int timeout_ms);
  Error send_file(const InputFile& file, char byte, int timeout_ms);
  Error receive(char* buf, size_t n, size_t& got, int timeout_ms);
  void close();

 private:
  friend class LocalListener;
  Socket s_ = kNoSocket;
};

// A listening socket at a path of its own, removed again by close.
class LocalListener {
 public:
  LocalListener() = default;
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  Error listen(const std::string& path);
  Error accept(DaemonSocket& connection, int timeout_ms);
  void close();

 private:
  Socket s_ = kNoSocket;
  std::string path_;
};

}  // namespace host
