// Local sockets: a stream connection to a daemon on this machine (a Unix
// domain socket on POSIX hosts), with descriptors of open files passed
// along. Every call that waits takes a time limit in milliseconds and
// returns an empty string on success, else a message that says what went
// wrong (never a raw byte from the other end). The host's implementation is
// in socket-posix.cc (socket-win32.cc has none yet).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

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
  friend class LocalSocket;
  int fd_ = -1;
};

class LocalSocket {
 public:
  LocalSocket() = default;
  ~LocalSocket();
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;

  std::string connect(const std::string& path, int timeout_ms);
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
  int fd_ = -1;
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
  std::string accept(LocalSocket& connection, int timeout_ms);
  void close();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace host
