/*
 * Tells whether an upload's path is one of the check's own files. load and add resolve each name
 * once and keep its file id, folder id and last name; which compares a path against those entries
 * and, last, against the quarantine folder. A name counts only once it has been added, so load
 * comes before the first question.
 */
#include "common/ownfiles.h"

#include <optional>

#include "common/ascii.h"
#include "common/faultrecord.h"

namespace common {

void OwnFiles::load() {
  for (const char* fixed : {"testfils.lst", "testfils.bat", "problems.lst",
                            faultrecord::kFileName, "c:\\y"})
    add(fixed);
  host::Host& h = host::current();
  if (std::optional<std::string> more = h.env(kOwnFilesVariable)) {
    std::string_view rest = *more;
    // In "a||b" the empty piece between the bars is skipped; the last piece has no bar after it
    // and ends the loop.
    while (!rest.empty()) {
      size_t bar = rest.find('|');
      if (bar != 0) add(rest.substr(0, bar));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
  }
  if (std::optional<std::string> q = h.env(kQuarantineVariable); q && !q->empty()) {
    host::FileInfo info;
    quarantine_known_ = h.stat(*q, info) == host::kOk && info.is_dir;
    quarantine_ = info.id;
    quarantine_name_ = "the quarantine folder " + *q;
  }
}

void OwnFiles::add(std::string_view name) {
  host::Host& h = host::current();
  Own own;
  own.name.assign(name);
  std::string path;
  if (h.map_name(name, path) != host::kOk) return;
  host::FileInfo info;
  own.exists = h.stat(path, info) == host::kOk && !info.is_dir;
  own.id = info.id;
  own.folder_known = h.stat(host::folder_of_path(path), info) == host::kOk && info.is_dir;
  own.folder = info.id;
  own.last.assign(host::last_name(path));
  // With neither id known there is nothing to compare by, so the entry is dropped.
  if (own.exists || own.folder_known) own_.push_back(std::move(own));
}

std::string_view OwnFiles::which(const std::string& path) const {
  host::Host& h = host::current();
  host::FileInfo file, folder;
  bool exists = h.stat(path, file) == host::kOk;
  bool folder_known = h.stat(host::folder_of_path(path), folder) == host::kOk && folder.is_dir;
  std::string_view last = host::last_name(path);
  for (const Own& o : own_) {
    // The file's id finds the same file under another path; folder and last name below catch one
    // that does not exist yet.
    if (exists && o.exists && o.id == file.id) return o.name;
    if (folder_known && o.folder_known && o.folder == folder.id &&
        ascii::equal_ignoring_case(o.last, last))
      return o.name;
  }
  if (quarantine_known_ && folder_known && folder.id == quarantine_) return quarantine_name_;
  return {};
}

}  // namespace common
