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
// the link.) Only a name that one of them has costs a look at its folder.
#pragma once

#include <string>
#include <string_view>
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

 private:
  struct Own {
    std::string name;      // as given
    host::FileId folder;   // the folder it lies in
    std::string last;      // its last name
  };
  // The identity of the folder `path` names, looked up once for each of
  // the last few folders asked for.
  bool folder_id(const std::string& path, host::FileId& id) const;

  std::vector<Own> own_;
  bool quarantine_known_ = false;
  host::FileId quarantine_;
  std::string quarantine_name_;
  struct Seen {
    std::string path;
    bool known = false;
    host::FileId id;
  };
  mutable std::vector<Seen> seen_;  // a few folders, the latest last
};

}  // namespace area
