// Files: what every host shares, and the host's own calls (files.inc,
// trees.inc of posix/ or win32/).

#include "host/files.h"

#include "host/host.h"

namespace host {

// Copies between open handles and gives files owners that close them. InputFile and OutputFile
// pass their work to the host from current(), with kNoFile meaning nothing is open. Opening
// another file through either closes the earlier one first.
Error Files::copy_rest(Handle in, Handle out, std::vector<char>& block) {
  for (;;) {
    size_t got = 0;
    if (Error e = read(in, block.data(), block.size(), got)) return e;
    if (got == 0) return Error();
    size_t put = 0;
    if (Error e = write(out, block.data(), got, put)) return e;
    if (put != got) return Error(Code::kWriteFault);
    // Saves a last empty read: with a 4096-byte block, 5000 bytes end at the second read, of 904.
    if (got < block.size()) return Error();  // a short read is the end of a file
  }
}

InputFile::~InputFile() { close(); }

void InputFile::close() {
  if (handle_ != kNoFile) current().close(handle_);
  handle_ = kNoFile;
}

Error InputFile::open(const std::string& path) {
  close();
  Host& h = current();
  Handle handle = kNoFile;
  if (Error e = h.open(path, OpenMode::kRead, handle)) return e;
  FileInfo info;
  if (Error e = h.stat(handle, info)) {
    h.close(handle);
    return e;
  }
  // Stored only once stat has succeeded, so after a failure the destructor finds nothing to close.
  handle_ = handle;
  plain_ = info.plain;
  size_ = plain_ ? info.size : 0;
  return Error();
}

Error InputFile::read_at(uint64_t offset, char* buf, size_t n, size_t& got) {
  return current().read_at(handle_, offset, buf, n, got);
}

Error InputFile::read(char* buf, size_t n, size_t& got) {
  return current().read(handle_, buf, n, got);
}

// The result of close is dropped here; a caller that must know of a late write error calls close()
// itself first.
OutputFile::~OutputFile() { close(); }

Error OutputFile::create(const std::string& path) {
  close();
  return current().open(path, OpenMode::kCreateNew, handle_);
}

Error OutputFile::write(const char* data, size_t n) {
  size_t put = 0;
  return current().write(handle_, data, n, put);
}

Error OutputFile::close() {
  if (handle_ == kNoFile) return Error();
  Handle h = handle_;
  // Cleared before the host's close, so even a failed close is not tried twice on one handle.
  handle_ = kNoFile;
  return current().close(h);
}

}  // namespace host

#ifdef _WIN32
#include "host/win32/files.inc"
#include "host/win32/trees.inc"
#else
#include "host/posix/files.inc"
#include "host/posix/trees.inc"
#endif
