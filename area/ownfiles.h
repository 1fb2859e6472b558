// The check's own files, which are never uploads: TESTOR leaves an entry
// that names one out of the batch, and FLAGOR never writes or deletes one
// as an upload. They are the fixed files of the current folder
// (testfils.lst, testfils.bat, problems.lst and the fault record
// toolfail.lst), the answer file c:\y, the files the environment variable
// FILEAREA_OWN_FILES names (DOS or host paths, separated by `|`, a
// character no file name holds), those a program adds (FLAGOR's dirfile and
// tempdirfile), and every file in the quarantine folder FILEAREA_QUARANTINE.
//
// A name is one of them when it names the same folder, reached by any
// path, and the same name in it without regard to letter case, whether the
// file exists yet or not (a new list, problems.lst). (A link elsewhere to
// one of them is not: neither program writes an upload, and a delete takes
// the link.) Only a name that one of them has costs a look at its folder,
// until the quarantine is set: then every folder is looked at, once.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/host.h"

namespace area {

inline constexpr const char* kOwnFilesVariable = "FILEAREA_OWN_FILES";
inline constexpr const char* kQuarantineVariable = "FILEAREA_QUARANTINE";

class OwnFiles {
 public:
  // The fixed files, the answer file and those of the environment.
  void load();
  // One more, a DOS or host path.
  void add(std::string_view name);
  // The own file that the host path `path` (an upload, as map_name gave
  // it) is, as it was named; empty when it is none.
  std::string_view which(const std::string& path) const;

  // One folder of uploads, for asking about many names in it: what is
  // known of it is looked up once, when the first name needs it.
  class Folder {
   public:
    Folder() = default;
    explicit Folder(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

   private:
    friend class OwnFiles;
    std::string path_;  // the folder on the host
    bool looked_ = false;
    size_t own_count_ = 0;  // how many own files there were when it was looked at
    bool known_ = false;    // a folder that is there
    host::FileId id_;
    bool holds_own_ = false;   // one of the own files lies in it
    bool quarantine_ = false;  // it is the quarantine folder
  };
  // The own file that the name `last` in `folder` is; empty when none.
  std::string_view which(Folder& folder, std::string_view last) const;

 private:
  struct Own {
    std::string name;      // as given
    host::FileId folder;   // the folder it lies in
    std::string last;      // its last name
  };
  void look_at(Folder& folder) const;

  std::vector<Own> own_;
  bool quarantine_known_ = false;
  host::FileId quarantine_;
  std::string quarantine_name_;
  // The folders `which(path)` was asked about, each looked at once (the
  // memory starts again when it holds kRemembered).
  static constexpr size_t kRemembered = 4096;
  mutable std::unordered_map<std::string, Folder> seen_;
};

}  // namespace area
