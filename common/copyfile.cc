#include "common/copyfile.h"

#include <string_view>

#include "host/host.h"

namespace common {
namespace {

// Reused from call to call: the routine asks for no memory of its own.
std::string source_path;
std::string target_path;
char block[kCopyBlock];

// Streams the open source into the pending copy; false on any failure.
bool transfer(host::Host& h, host::Handle in, host::Handle out) {
  for (;;) {
    size_t got = 0;
    if (h.read(in, block, kCopyBlock, got) != host::kOk) return false;
    if (got == 0) return true;
    size_t put = 0;
    if (h.write(out, block, got, put) != host::kOk || put != got) return false;
    if (got < kCopyBlock) return true;
  }
}

}  // namespace

void copyfile(const std::string& source, const std::string& target, int16_t& result) {
  result = -1;
  std::string_view src = host::cut_at_nul(source);
  std::string_view dst = host::cut_at_nul(target);
  if (src.empty() || dst.empty()) return;

  host::Host& h = host::current();
  int rc = h.map_name(src, source_path);
  if (rc != host::kOk) {
    result = static_cast<int16_t>(rc);
    return;
  }
  if (h.map_name(dst, target_path) != host::kOk) return;

  host::Handle in = host::kNoFile;
  rc = h.open(source_path, host::OpenMode::kReadDenyWrite, in);
  if (rc != host::kOk) {
    result = static_cast<int16_t>(rc);
    return;
  }
  host::FileInfo from;
  if (h.stat(in, from) != host::kOk) {
    h.close(in);
    return;
  }

  // An existing target is held for writing until the copy is in its place;
  // that open is also what refuses a read-only file or a directory.
  host::Handle old = host::kNoFile;
  host::FileInfo to;
  if (h.stat(target_path, to) == host::kOk) {
    if (host::same_file(to, from)) {
      h.close(in);
      return;
    }
    if (h.open(target_path, host::OpenMode::kWrite, old) != host::kOk) {
      h.close(in);
      return;
    }
  }

  host::PendingReplace copy;
  bool ok = h.begin_replace(target_path, copy) == host::kOk;
  if (ok) ok = transfer(h, in, copy.handle);
  if (ok) ok = h.set_time(copy.handle, from.mtime) == host::kOk;
  if (ok) ok = h.commit_replace(copy) == host::kOk;
  if (!ok) h.abort_replace(copy);

  h.close(in);
  if (old != host::kNoFile) h.close(old);
  if (ok) result = 0;
}

}  // namespace common
