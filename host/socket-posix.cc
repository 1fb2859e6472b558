// Sockets on POSIX hosts: Unix domain stream sockets, descriptors passed
// as SCM_RIGHTS, and TCP. Sockets are non-blocking and every wait is a poll
// with the caller's time limit; nothing raises SIGPIPE.

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "host/socket.h"

namespace host {
namespace {

// Reads errno, so it has to run before any call that may change it, close included; the callers
// build their message first and close after.
std::string why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

using Clock = std::chrono::steady_clock;

// Null until end_waits_when sets it, and then shared by every socket of the process. While it is
// null, waits run to their full length.
int (*g_stopped)() = nullptr;
constexpr int kStopCheckMs = 100;

bool stopped() { return g_stopped && g_stopped() != 0; }

// Waits until fd is ready for `events` or the deadline passes; a stop
// signal interrupts the poll, and the check comes round at least every
// kStopCheckMs besides.
std::string wait_for(int fd, short events, Clock::time_point deadline, const char* what) {
  for (;;) {
    if (stopped()) return std::string(what) + ": stopped";
    // Rounded up, so that a rest of 0.3 ms still polls for 1 ms instead of counting as run out.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::string(what) + ": no answer in time";
    int wait = static_cast<int>(left.count());
    // With a stop check set and 250 ms left, the polls last at most 100, 100 and 50 ms.
    if (g_stopped && wait > kStopCheckMs) wait = kStopCheckMs;
    pollfd p = {fd, events, 0};
    int n = ::poll(&p, 1, wait);
    // An error or a hang-up on the descriptor counts as ready too, so success here only means that
    // trying again will tell; the callers repeat their call or ask for SO_ERROR.
    if (n > 0) return "";
    if (n < 0 && errno != EINTR) return why(what);
  }
}

// A negative limit counts as 0: the operation is tried once, and wait_for then refuses at once.
Clock::time_point after(int timeout_ms) {
  return Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // One byte must stay free for the closing null, which the memset has put there: an array of 108
  // bytes takes names of up to 107. A null inside the name would cut it short.
  if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos)
    return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

void end_waits_when(int (*check)()) { g_stopped = check; }

ReadOnlyFile::~ReadOnlyFile() { close(); }

void ReadOnlyFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Whatever was open is closed first, so after a failure the object holds no file.
std::string ReadOnlyFile::open(const std::string& path) {
  close();
  // Non-blocking, so that a pipe or a device cannot hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return why("cannot open the file");
  // Asked of the open descriptor, not of the path, so the file examined is the one that will be
  // read even if the path is replaced meanwhile.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    std::string message = why("cannot look at the file");
    ::close(fd);
    return message;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return "not a plain file";
  }
  // The flag was wanted for the open only. It belongs to the open file itself, which a process
  // given the descriptor by send_descriptor shares, so it is cleared here.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  return "";
}

// One read, which may bring less than n. An empty message with got at 0 means the end of the file
// when n is above 0.
std::string ReadOnlyFile::read(char* buf, size_t n, size_t& got) {
  got = 0;
  if (fd_ < 0) return "the file is not open";
  for (;;) {
    ssize_t r = ::read(fd_, buf, n);
    if (r >= 0) {
      got = static_cast<size_t>(r);
      return "";
    }
    if (errno != EINTR) return why("cannot read the file");
  }
}

DaemonSocket::~DaemonSocket() { close(); }

void DaemonSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string DaemonSocket::connect(const std::string& path, int timeout_ms) {
  close();
  std::string host_name, port;
  // A name that tcp_address can split into host and port goes over TCP; any other is taken as a
  // path.
  if (tcp_address(path, host_name, port)) return connect_tcp(host_name, port, timeout_ms);
  sockaddr_un address;
  if (!fill_address(path, address)) return "not a usable socket name (too long or empty)";
  auto deadline = after(timeout_ms);
  // Each round makes a new socket, since one whose connect failed cannot be relied on for another
  // try.
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return why("cannot make a socket");
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      fd_ = fd;
      return "";
    }
    // Saved before close can change it. EAGAIN leaves no attempt under way that a poll could wait
    // for, so that case sleeps 10 ms and starts over.
    int e = errno;
    if (e == EINPROGRESS) {
      std::string waited = wait_for(fd, POLLOUT, deadline, "cannot connect");
      // Writable only says that the attempt is over; SO_ERROR says whether it succeeded.
      int error = 0;
      socklen_t len = sizeof error;
      if (waited.empty() && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) {
        fd_ = fd;
        return "";
      }
      ::close(fd);
      if (!waited.empty()) return waited;
      // why reads errno, but getsockopt gives the connection's error in a variable, so it is
      // copied over.
      errno = error;
      return why("cannot connect");
    }
    ::close(fd);
    // A full backlog: the daemon is busy; try again until the deadline.
    if (e == EAGAIN && Clock::now() < deadline && !stopped()) {
      ::poll(nullptr, 0, 10);
      continue;
    }
    errno = e;
    return e == EAGAIN ? std::string("cannot connect: no answer in time") : why("cannot connect");
  }
}

std::string DaemonSocket::connect_tcp(const std::string& name, const std::string& port,
                                      int timeout_ms) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be a number; service names are not looked up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int e = ::getaddrinfo(name.c_str(), port.c_str(), &hints, &found); e != 0)
    return std::string("cannot find the address ") + name + ": " + ::gai_strerror(e);
  // The time starts after the name lookup, and all addresses share it: what one uses up is gone
  // for those after it.
  auto deadline = after(timeout_ms);
  std::string error = "cannot connect: no address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = why("cannot make a socket");
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      fd_ = fd;
      break;
    }
    if (errno != EINPROGRESS) {
      error = why("cannot connect");
      ::close(fd);
      continue;
    }
    std::string waited = wait_for(fd, POLLOUT, deadline, "cannot connect");
    int e = 0;
    socklen_t len = sizeof e;
    if (waited.empty() && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) == 0 && e == 0) {
      fd_ = fd;
      break;
    }
    ::close(fd);
    errno = e;
    // Only the last failure is kept, so the message returned is that of the last address tried.
    error = waited.empty() ? why("cannot connect") : waited;
  }
  ::freeaddrinfo(found);
  return fd_ >= 0 ? "" : error;
}

std::string DaemonSocket::send(std::string_view bytes, int timeout_ms) {
  if (fd_ < 0) return "not connected";
  auto deadline = after(timeout_ms);
  while (!bytes.empty()) {
    // Tried first and waited for only when the buffer is full. MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a signal that would end the process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      // A send may take only part: of 10 bytes with 4 taken, the next round offers the other 6.
      // After an error, some bytes may already have gone.
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      std::string waited = wait_for(fd_, POLLOUT, deadline, "cannot send");
      if (!waited.empty()) return waited;
      continue;
    }
    return why("cannot send");
  }
  return "";
}

std::string DaemonSocket::send_descriptor(const ReadOnlyFile& file, char byte, int timeout_ms) {
  if (fd_ < 0) return "not connected";
  if (file.fd_ < 0) return "the file is not open";
  auto deadline = after(timeout_ms);
  for (;;) {
    // On a stream socket a descriptor needs at least one byte of ordinary data to travel with, so
    // the caller's byte carries it.
    iovec data = {&byte, 1};
    // Aligned because it is read as a cmsghdr. CMSG_SPACE counts the padding after the descriptor,
    // while cmsg_len below takes CMSG_LEN, which does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    std::memset(control, 0, sizeof control);
    msghdr message;
    std::memset(&message, 0, sizeof message);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    // The receiver gets a descriptor of its own for the same open file, so this side may close its
    // own afterwards. The read position is shared: bytes already read here are behind it there.
    int fd = static_cast<int>(file.fd_);
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    // The byte and the descriptor go together, so there is no half-sent state to finish.
    if (n == 1) return "";
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      std::string waited = wait_for(fd_, POLLOUT, deadline, "cannot send the file");
      if (!waited.empty()) return waited;
      continue;
    }
    return why("cannot send the file");
  }
}

std::string DaemonSocket::receive(char* buf, size_t n, size_t& got, int timeout_ms) {
  got = 0;
  if (fd_ < 0) return "not connected";
  auto deadline = after(timeout_ms);
  for (;;) {
    ssize_t r = ::recv(fd_, buf, n, 0);
    // 0 bytes for a non-empty buffer mean that the peer has closed its side; the caller sees an
    // empty message with got at 0.
    if (r >= 0) {
      got = static_cast<size_t>(r);
      return "";
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      std::string waited = wait_for(fd_, POLLIN, deadline, "cannot receive");
      if (!waited.empty()) return waited;
      continue;
    }
    return why("cannot receive");
  }
}

LocalListener::~LocalListener() { close(); }

void LocalListener::close() {
  // The socket file is removed only while this object listens on it, so closing twice, or without
  // a listen, deletes nothing.
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  fd_ = -1;
}

std::string LocalListener::listen(const std::string& path) {
  close();
  sockaddr_un address;
  if (!fill_address(path, address)) return "not a usable socket name (too long or empty)";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return why("cannot make a socket");
  // bind makes the socket file and fails if something already stands at that path; nothing is
  // removed to make room.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    std::string message = why("cannot listen");
    ::close(fd);
    return message;
  }
  fd_ = fd;
  path_ = path;
  return "";
}

std::string LocalListener::accept(DaemonSocket& connection, int timeout_ms) {
  connection.close();
  if (fd_ < 0) return "not listening";
  auto deadline = after(timeout_ms);
  for (;;) {
    // An accepted socket does not take over the listener's flags on Linux, so both are asked for
    // again; the waits in send and receive depend on non-blocking.
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      // The connection owns the descriptor from here on and closes it.
      connection.fd_ = fd;
      return "";
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      std::string waited = wait_for(fd_, POLLIN, deadline, "nobody connected");
      if (!waited.empty()) return waited;
      continue;
    }
    return why("cannot accept");
  }
}

}  // namespace host
