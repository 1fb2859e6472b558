// The check's own files, which are never uploads: TESTOR leaves an entry
// that names one out of the batch, and FLAGOR never writes or deletes one
// as an upload. They are the fixed files of the current folder
// (testfils.lst, testfils.bat, problems.lst and the fault record
// toolfail.lst), the answer file c:\y, the files the environment variable
// FILEAREA_OWN_FILES names (DOS or host paths, separated by `|`, a
// character no file name holds), those a program adds (FLAGOR's dirfile and
// tempdirfile), and every file in the quarantine folder FILEAREA_QUARANTINE.
//
// A name is one of them when it reaches the same file, or, for a file that
// does not exist yet (a new list, problems.lst), the same name in the same
// folder without regard to letter case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace common {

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
    bool exists = false;   // id is the file's
    host::FileId id;
    bool folder_known = false;
    host::FileId folder;   // the folder it lies in
    std::string last;      // its last name
  };
  std::vector<Own> own_;
  bool quarantine_known_ = false;
  host::FileId quarantine_;
  std::string quarantine_name_;
};

}  // namespace common
