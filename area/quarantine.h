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
//
// The record comes first: the verdict line and the list lines are written,
// in one write, before the upload is moved, and a log that cannot be
// written stops the move. A move that fails after its record was written
// adds a line that says so, with why:
//
//   2026-03-04 03:31:02<TAB>not-moved<TAB>C:\UPLOADS\GAME.ZIP<TAB>no space left on device
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/error.h"

namespace area {

class Quarantine {
 public:
  // The folder FILEAREA_QUARANTINE names; false when it names none (the
  // rejected uploads are deleted then).
  bool from_environment();
  const std::string& folder() const { return folder_; }
  // Whether the folder is there.
  bool ready() const;

  // Moves the upload, the host file `path` that the list of uploads names
  // `named`, into the folder, its record logged first: `verdict`
  // ("damaged", "infected", "untested"), the name it gets there (into
  // `as`), and `lines`, its list lines as they were before their notice.
  // Returns why not when it was not moved; log_failed() then tells whether
  // it was the log that could not be written (nothing was moved).
  host::Error take(const std::string& path, std::string_view named, std::string_view verdict,
                   const std::vector<std::string>& lines, std::string& as);
  host::Error take(const std::string& path, std::string_view named, std::string_view verdict,
                   std::string& as) {
    return take(path, named, verdict, {}, as);
  }
  bool log_failed() const { return log_failed_; }

 private:
  void add(std::string_view what, std::string_view named, std::string_view rest);
  host::Error write_log();
  std::string folder_;
  bool log_failed_ = false;
  std::string when_;  // the moment of the last take, as the log writes it
  std::string text_;  // log lines being put together
};

}  // namespace area
