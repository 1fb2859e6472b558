// Local sockets on Windows: none yet. The clamd client that uses them is
// part of the scan adapter, which on Windows runs clamscan only; here every
// call says so; a file is still read as a plain file, through the C runtime.
#include "host/socket.h"

#include <fcntl.h>
#include <io.h>

namespace host {
namespace {

const std::string kNone = "this host has no local sockets for a scanning daemon";

}  // namespace

ReadOnlyFile::~ReadOnlyFile() { close(); }

std::string ReadOnlyFile::open(const std::string& path) {
  close();
  fd_ = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
  return fd_ < 0 ? "cannot open " + path : "";
}

std::string ReadOnlyFile::read(char* buf, size_t n, size_t& got) {
  got = 0;
  if (fd_ < 0) return "the file is not open";
  int r = ::_read(fd_, buf, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
  if (r < 0) return "cannot read the file";
  got = static_cast<size_t>(r);
  return "";
}

void ReadOnlyFile::close() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
}

LocalSocket::~LocalSocket() { close(); }
std::string LocalSocket::connect(const std::string&, int) { return kNone; }
std::string LocalSocket::send(std::string_view, int) { return kNone; }
std::string LocalSocket::send_descriptor(const ReadOnlyFile&, char, int) { return kNone; }
std::string LocalSocket::receive(char*, size_t, size_t& got, int) {
  got = 0;
  return kNone;
}
void LocalSocket::close() { fd_ = -1; }

LocalListener::~LocalListener() { close(); }
std::string LocalListener::listen(const std::string&) { return kNone; }
std::string LocalListener::accept(LocalSocket&, int) { return kNone; }
void LocalListener::close() { fd_ = -1; }

}  // namespace host
