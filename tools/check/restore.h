// Putting a quarantined upload back: filearea-check --restore CONFIG NAME.
//
// NAME is the upload's name in the quarantine (GAME.ZIP.2026-03-04.1).
// quarantine.log says which upload it was (its DOS path) and holds each
// list line that got the notice, as it was before. The restore puts those
// lines back in the place of the lines with the notice, byte for byte,
// and the upload back under its own name in its folder, or changes
// nothing:
//
//   - the upload's line with its notice must still be in the list (its
//     name, size and date as logged, the notice's marks after them), one
//     for each line logged; a list that changed so that a line cannot go
//     back to its place is refused;
//   - the upload's own name in the folder of the listed files must be free;
//   - nothing moves but that one file, and only into that folder.
//
// The list is written beside itself and put in its place once the upload
// is back; a list that cannot be replaced sends the upload back into the
// quarantine. quarantine.log gets a line "restored" for it, and an upload
// restored once is not restored again.
#pragma once

#include <string>

namespace check {

struct RestorePlace {
  std::string quarantine;  // the quarantine folder (a host path)
  std::string dirfile;     // the directory list (a host path)
  std::string area;        // the folder of the listed files (a host path)
};

// Restores `name`; true when it is back, else false and `why` says why
// nothing changed. `done` tells what was done.
bool restore(const RestorePlace& place, const std::string& name, std::string& why,
             std::string& done);

}  // namespace check
