/*
 * Tells whether a name is one of a list of own files by comparing the identity of its folder and
 * its last name, not the spelling of its path. load and add fill the list, and both forms of which
 * search it. The path form keeps a Folder record for each folder it meets and hands it to the
 * other form, which has look_at fill it in when needed.
 */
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
    // For "a.lst||b.lst" bar is 5, then 0, where the empty piece is skipped, then npos, where
    // substr takes all that is left and the loop ends.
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
  // The folder must exist by now, since its id is what later questions compare; a name whose
  // folder is missing is dropped.
  if (h.stat(host::folder_of_path(path), info) || !info.is_dir) return;
  own.folder = info.id;
  own_.push_back(std::move(own));
}

void OwnFiles::look_at(Folder& folder) const {
  folder.looked_ = true;
  folder.own_count_ = own_.size();
  folder.holds_own_ = false;
  host::FileInfo info;
  folder.known_ = host::current().stat(folder.path_, info).ok() && info.is_dir;
  if (!folder.known_) return;
  folder.id_ = info.id;
  for (const Own& o : own_) folder.holds_own_ = folder.holds_own_ || o.folder == info.id;
  folder.quarantine_ = quarantine_known_ && info.id == quarantine_;
}

std::string_view OwnFiles::which(Folder& folder, std::string_view last) const {
  if (folder.own_count_ != own_.size()) folder.looked_ = false;  // one was added since
  if (folder.looked_ && !folder.holds_own_ && !folder.quarantine_) return {};
  if (!folder.looked_) {
    bool named = false;
    for (const Own& o : own_) named = named || ascii::equal_ignoring_case(o.last, last);
    // looked_ stays false here, so a later name in this folder can still cause the look.
    if (!named && !quarantine_known_) return {};
    look_at(folder);
  }
  if (!folder.known_) return {};
  for (const Own& o : own_)
    if (o.folder == folder.id_ && ascii::equal_ignoring_case(o.last, last)) return o.name;
  // Own files are searched first, so one that lies in the quarantine folder is reported by its own
  // name.
  if (folder.quarantine_) return quarantine_name_;
  return {};
}

std::string_view OwnFiles::which(const std::string& path) const {
  std::string folder = host::folder_of_path(path);
  auto it = seen_.find(folder);
  if (it == seen_.end()) {
    if (seen_.size() >= kRemembered) seen_.clear();
    it = seen_.emplace(folder, Folder(folder)).first;
  }
  return which(it->second, host::last_name(path));
}

}  // namespace area
