#include "area/ownfiles.h"

#include <optional>

#include "area/faultrecord.h"
#include "base/ascii.h"

namespace area {

void OwnFiles::load() {
  for (const char* fixed : {"testfils.lst", "testfils.bat", "problems.lst",
                            faultrecord::kFileName, "c:\\y"})
    add(fixed);
  host::Host& h = host::current();
  if (std::optional<std::string> more = h.env(kOwnFilesVariable)) {
    std::string_view rest = *more;
    while (!rest.empty()) {
      size_t bar = rest.find('|');
      if (bar != 0) add(rest.substr(0, bar));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
  }
  if (std::optional<std::string> q = h.env(kQuarantineVariable); q && !q->empty()) {
    host::FileInfo info;
    quarantine_known_ = h.stat(*q, info).ok() && info.is_dir;
    quarantine_ = info.id;
    quarantine_name_ = "the quarantine folder " + *q;
  }
}

void OwnFiles::add(std::string_view name) {
  host::Host& h = host::current();
  std::string path;
  if (h.map_name(name, path)) return;
  Own own;
  own.name.assign(name);
  own.last.assign(host::last_name(path));
  host::FileInfo info;
  if (h.stat(host::folder_of_path(path), info) || !info.is_dir) return;
  own.folder = info.id;
  own_.push_back(std::move(own));
}

bool OwnFiles::folder_id(const std::string& path, host::FileId& id) const {
  for (const Seen& s : seen_)
    if (s.path == path) {
      id = s.id;
      return s.known;
    }
  constexpr size_t kFew = 64;
  if (seen_.size() >= kFew) seen_.erase(seen_.begin());
  host::FileInfo info;
  Seen s;
  s.path = path;
  s.known = host::current().stat(path, info).ok() && info.is_dir;
  s.id = info.id;
  seen_.push_back(s);
  id = s.id;
  return s.known;
}

std::string_view OwnFiles::which(const std::string& path) const {
  std::string_view last = host::last_name(path);
  bool named = false;
  for (const Own& o : own_) named = named || ascii::equal_ignoring_case(o.last, last);
  if (!named && !quarantine_known_) return {};
  host::FileId folder;
  if (!folder_id(host::folder_of_path(path), folder)) return {};
  for (const Own& o : own_)
    if (o.folder == folder && ascii::equal_ignoring_case(o.last, last)) return o.name;
  if (quarantine_known_ && folder == quarantine_) return quarantine_name_;
  return {};
}

}  // namespace area
