// Sockets on Windows: TCP through Winsock, non-blocking, every wait a
// select with the caller's time limit. Windows hands no open file to
// another process over a socket, and the Unix domain sockets of Windows 10
// are not used (ClamAV for Windows listens on TCP), so a socket's path and
// send_descriptor say there is none. A file is read as a plain file.
#include "host/win32-text.h"  // and windows.h

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstring>

#include "host/socket.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// The answer wherever a path is given instead of HOST:PORT, and from the listener, which takes
// paths only.
const std::string kNoPaths = "this host has no sockets by path; name a daemon as HOST:PORT";

SOCKET native(std::intptr_t fd) { return static_cast<SOCKET>(fd); }

// The default argument is read at the call, before the body can disturb the last error. Errors
// that come from elsewhere, such as GetLastError or getaddrinfo, are passed in.
std::string why(const char* what, int e = ::WSAGetLastError()) {
  // The system allocates the text and stores its address here, hence the cast below; it has to go
  // back through LocalFree once copied.
  char* text = nullptr;
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(e), 0, reinterpret_cast<char*>(&text), 0,
                             nullptr);
  std::string said = n > 0 && text ? std::string(text, n) : "error " + std::to_string(e);
  if (text) ::LocalFree(text);
  // System messages end in a full stop and a line break; without them the text fits into a longer
  // message.
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.'))
    said.pop_back();
  for (char& c : said)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return std::string(what) + ": " + said;
}

// Winsock is started once, on first use, for the life of the process.
bool started() {
  // Set up at the first call, even with several threads calling; a failed start is remembered and
  // not tried again.
  static const bool ok = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

// A negative limit counts as 0, which leaves one try without waiting.
Clock::time_point after(int timeout_ms) {
  return Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
}

// While this is null, waits are not cut into slices; once set, each one asks it at least every
// kStopCheckMs.
int (*g_stopped)() = nullptr;
constexpr long kStopCheckMs = 100;

// Waits until the socket can be written (or, `for_read`, read) or the
// deadline passes; a failed connect shows as an exception. A stop asked
// for (end_waits_when) is noticed within kStopCheckMs.
std::string wait_for(SOCKET s, bool for_read, Clock::time_point deadline, const char* what) {
  for (;;) {
    if (g_stopped && g_stopped() != 0) return std::string(what) + ": stopped";
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::string(what) + ": no answer in time";
    long wait = static_cast<long>(left.count());
    if (g_stopped && wait > kStopCheckMs) wait = kStopCheckMs;
    // select overwrites its sets with the result, so they are filled anew in each round.
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval tv;
    // 1500 ms become 1 s and 500000 microseconds; tv_usec has to stay below a million.
    tv.tv_sec = wait / 1000;
    tv.tv_usec = wait % 1000 * 1000;
    // Winsock ignores the first argument. It reports a failed connect in the third set and not as
    // writable, so that set is watched whatever is being waited for.
    int n = ::select(0, for_read ? &ready : nullptr, for_read ? nullptr : &ready, &failed, &tv);
    // A slice that ran out is no failure yet: the next round checks for a stop and for the
    // deadline.
    if (n == 0) continue;
    if (n == SOCKET_ERROR) return why(what);
    if (FD_ISSET(s, &failed)) {
      // select only says that something failed; the reason is fetched from the socket, because
      // WSAGetLastError does not hold it here.
      int e = 0;
      int len = sizeof e;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &len);
      return why(what, e);
    }
    return "";
  }
}

}  // namespace

void end_waits_when(int (*check)()) { g_stopped = check; }

ReadOnlyFile::~ReadOnlyFile() { close(); }

std::string ReadOnlyFile::open(const std::string& path) {
  close();
  // All sharing is allowed, so others can go on writing, renaming or deleting the file while it is
  // open here.
  HANDLE f = ::CreateFileW(win32::system_path(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return why("cannot open the file", static_cast<int>(::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  // Leaves out pipes, consoles and other devices, whose reads could wait without end, as well as
  // folders.
  if (::GetFileType(f) != FILE_TYPE_DISK || !::GetFileInformationByHandle(f, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(f);
    return "not a plain file";
  }
  fd_ = reinterpret_cast<std::intptr_t>(f);
  return "";
}

std::string ReadOnlyFile::read(char* buf, size_t n, size_t& got) {
  got = 0;
  if (fd_ == -1) return "the file is not open";
  DWORD r = 0;
  // ReadFile counts in 32 bits, so one call asks for at most 1 GiB. A caller with a larger buffer
  // gets a short read, which is not the end; 0 bytes are.
  if (!::ReadFile(reinterpret_cast<HANDLE>(fd_), buf,
                  static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n), &r, nullptr))
    return why("cannot read the file", static_cast<int>(::GetLastError()));
  got = r;
  return "";
}

void ReadOnlyFile::close() {
  if (fd_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(fd_));
  fd_ = -1;
}

DaemonSocket::~DaemonSocket() { close(); }

void DaemonSocket::close() {
  if (fd_ != -1) ::closesocket(native(fd_));
  fd_ = -1;
}

std::string DaemonSocket::connect(const std::string& address, int timeout_ms) {
  close();
  std::string name, port;
  if (!tcp_address(address, name, port)) return kNoPaths;
  return connect_tcp(name, port, timeout_ms);
}

std::string DaemonSocket::connect_tcp(const std::string& name, const std::string& port,
                                      int timeout_ms) {
  // Has to come before getaddrinfo, which fails until Winsock is started. The other methods need
  // no such check, since they refuse to work without a socket made here.
  if (!started()) return "cannot start Winsock";
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (int e = ::getaddrinfo(name.c_str(), port.c_str(), &hints, &found); e != 0)
    return why(("cannot find the address " + name).c_str(), e);
  // One deadline for all addresses, started after the lookup; an address that does not answer uses
  // up the time of those after it.
  auto deadline = after(timeout_ms);
  std::string error = "cannot connect: no address";
  for (addrinfo* a = found; a; a = a->ai_next) {
    SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      error = why("cannot make a socket");
      continue;
    }
    // Set before the connect, which then returns at once with WSAEWOULDBLOCK and leaves the
    // waiting to wait_for.
    u_long nonblocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonblocking);
    if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) {
      fd_ = static_cast<std::intptr_t>(s);
      break;
    }
    if (::WSAGetLastError() != WSAEWOULDBLOCK) {
      error = why("cannot connect");
      ::closesocket(s);
      continue;
    }
    std::string waited = wait_for(s, false, deadline, "cannot connect");
    // No further look at SO_ERROR is needed: wait_for has already turned a failed attempt into a
    // message.
    if (waited.empty()) {
      fd_ = static_cast<std::intptr_t>(s);
      break;
    }
    ::closesocket(s);
    // Overwritten by each failure, so the last address tried gives the message.
    error = waited;
  }
  ::freeaddrinfo(found);
  return fd_ != -1 ? "" : error;
}

std::string DaemonSocket::send(std::string_view bytes, int timeout_ms) {
  if (fd_ == -1) return "not connected";
  auto deadline = after(timeout_ms);
  while (!bytes.empty()) {
    // The length is an int, so large data goes in pieces of at most 1 MiB: 3 MiB take three calls
    // or more.
    int chunk = static_cast<int>(bytes.size() > (1u << 20) ? (1u << 20) : bytes.size());
    int n = ::send(native(fd_), bytes.data(), chunk, 0);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    // Only a full send buffer is worth waiting for; any other error ends the send, with earlier
    // pieces possibly gone already.
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
      std::string waited = wait_for(native(fd_), false, deadline, "cannot send");
      if (!waited.empty()) return waited;
      continue;
    }
    return why("cannot send");
  }
  return "";
}

std::string DaemonSocket::send_descriptor(const ReadOnlyFile&, char, int) {
  return "this host cannot hand an open file to a daemon; it sends the file's bytes";
}

std::string DaemonSocket::receive(char* buf, size_t n, size_t& got, int timeout_ms) {
  got = 0;
  if (fd_ == -1) return "not connected";
  auto deadline = after(timeout_ms);
  for (;;) {
    int r = ::recv(native(fd_), buf, static_cast<int>(n > (1u << 20) ? (1u << 20) : n), 0);
    // 0 for a non-empty buffer means that the peer has closed; that is returned as success with
    // got at 0.
    if (r >= 0) {
      got = static_cast<size_t>(r);
      return "";
    }
    if (::WSAGetLastError() == WSAEWOULDBLOCK) {
      std::string waited = wait_for(native(fd_), true, deadline, "cannot receive");
      if (!waited.empty()) return waited;
      continue;
    }
    return why("cannot receive");
  }
}

LocalListener::~LocalListener() { close(); }
std::string LocalListener::listen(const std::string&) { return kNoPaths; }
// Leaves the given connection as it was, unlike the POSIX accept, which closes it first.
std::string LocalListener::accept(DaemonSocket&, int) { return kNoPaths; }
// listen never opens anything here, so there is no handle to release.
void LocalListener::close() { fd_ = -1; }

}  // namespace host
