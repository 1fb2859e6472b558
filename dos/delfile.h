// Deleting one file.
#pragma once

#include <cstdint>
#include <string>

#include "host/error.h"

namespace dos {

// Deletes the file `name` (used up to a character of code 0). Returns 0 when
// the file was deleted, 2 for an empty name (the disk is not touched),
// otherwise the DOS code of the refusal: 2 missing file, 3 missing
// directory, 5 a read-only file or a directory.
//
// `host_path` receives the name as the host knows it: a caller that deletes
// a file per line keeps it from call to call, and the routine asks for no
// memory of its own.
int16_t delfile(const std::string& name, std::string& host_path);
// The same, with the host's error in `why` (what its DOS code cannot say).
int16_t delfile(const std::string& name, std::string& host_path, host::Error& why);

}  // namespace dos
