// Deleting one file.
#pragma once

#include <cstdint>
#include <string>

namespace common {

// `result`: 0 when the file was deleted, 2 for an empty name (the disk is
// not touched), otherwise the DOS code of the refusal: 2 missing file,
// 3 missing directory, 5 a read-only file or a directory. The name is used
// up to a character of code 0.
void delfile(const std::string& name, int16_t& result);

}  // namespace common
