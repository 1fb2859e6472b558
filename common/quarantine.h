// The quarantine: where a rejected upload goes instead of being deleted,
// when the environment variable FILEAREA_QUARANTINE names a folder (a host
// path). The upload keeps its name, with the date and a counter after it
// (GAME.ZIP.2026-03-04.1), so that no two ever collide, and a line in
// quarantine.log in that folder says when, which upload and which verdict:
//
//   2026-03-04 03:31:02<TAB>infected<TAB>C:\UPLOADS\GAME.ZIP<TAB>GAME.ZIP.2026-03-04.1
//
// and, for each list line that got the notice, the line as it was before:
//
//   2026-03-04 03:31:02<TAB>line<TAB>C:\UPLOADS\GAME.ZIP<TAB>GAME.ZIP  41213 06-15-93  a game
//
// so that an upload found sound after all can be put back with its line.
// Fields are written as the status file writes them (a control byte, a tab
// or `%` as %XX); lines end with CR LF. Onto another file system the move
// is a copy that is read back and compared before the upload is removed.
#pragma once

#include <string>
#include <string_view>

#include "host/error.h"

namespace common {

class Quarantine {
 public:
  // The folder FILEAREA_QUARANTINE names; false when it names none (the
  // rejected uploads are deleted then).
  bool from_environment();
  const std::string& folder() const { return folder_; }
  // Whether the folder is there.
  bool ready() const;

  // Moves the upload, the host file `path` that the list of uploads names
  // `named`, into the folder and logs it with `verdict` ("damaged",
  // "infected", "untested"), or says why not; `as` gets its name in the
  // folder.
  host::Error take(const std::string& path, std::string_view named, std::string_view verdict,
                   std::string& as);
  // Logs a list line of that upload as it was before its notice.
  void log_line(std::string_view named, std::string_view line);
  // Why the last log line that could not be written could not be.
  const host::Error& log_error() const { return log_error_; }

 private:
  void log(std::string_view what, std::string_view named, std::string_view rest);
  std::string folder_;
  host::Error log_error_;
  std::string when_;  // the moment of the last take, as the log writes it
};

}  // namespace common
