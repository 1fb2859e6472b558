#include "flagor/copyfile.h"

#include <string_view>

#include "host/host.h"

namespace flagor {

int16_t copyfile(const std::string& source, const std::string& target, CopyBuffers& buffers) {
  constexpr int16_t kFailed = -1;
  std::string_view src = host::cut_at_nul(source);
  std::string_view dst = host::cut_at_nul(target);
  if (src.empty() || dst.empty()) return kFailed;

  host::Host& h = host::current();
  if (host::Error e = h.map_name(src, buffers.source_path))
    return static_cast<int16_t>(host::dos_code(e));
  if (h.map_name(dst, buffers.target_path)) return kFailed;

  host::Handle in = host::kNoFile;
  if (host::Error e = h.open(buffers.source_path, host::OpenMode::kReadDenyWrite, in))
    return static_cast<int16_t>(host::dos_code(e));
  host::FileInfo from;
  if (h.stat(in, from)) {
    h.close(in);
    return kFailed;
  }

  // An existing target is held for writing until the copy is in its place;
  // that open is also what refuses a read-only file or a directory.
  host::Handle old = host::kNoFile;
  host::FileInfo to;
  if (h.stat(buffers.target_path, to).ok()) {
    if (host::same_file(to, from) || h.open(buffers.target_path, host::OpenMode::kWrite, old)) {
      h.close(in);
      return kFailed;
    }
  }

  buffers.block.resize(kCopyBlock);
  host::PendingReplace copy;
  bool ok = h.begin_replace(buffers.target_path, copy).ok();
  if (ok) {
    copy.held = old;  // the replace lets go of it
    old = host::kNoFile;
  }
  if (ok) ok = h.copy_rest(in, copy.handle, buffers.block).ok();
  if (ok) ok = h.set_time(copy.handle, from.mtime).ok();
  if (ok) ok = h.commit_replace(copy).ok();
  if (!ok) h.abort_replace(copy);

  h.close(in);
  if (old != host::kNoFile) h.close(old);
  return ok ? 0 : kFailed;
}

}  // namespace flagor
