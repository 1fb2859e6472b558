// Copying one file over another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/block.h"

namespace flagor {

// The copy moves one block per read and write. A block of 256 KiB, sixty-four
// of the 4096-byte blocks the routine moved on DOS: at 4096 bytes the two
// system calls per block cost more than all the rest of a pass of FLAGOR over
// a large list.
constexpr size_t kCopyBlock = base::kBlock;

// What a copy works in: the two names as the host knows them and the block
// the bytes move through (made kCopyBlock long at the first copy). Whoever
// copies keeps one from copy to copy, and the routine asks for no memory of
// its own.
struct CopyBuffers {
  std::string source_path;
  std::string target_path;
  std::vector<char> block;
};

// Copies `source` to `target` block by block (a read shorter than a block
// ends the copy) and gives the copy the source's date and time. The source
// is held against writers for the whole copy. An existing target is opened
// for writing first and held to the end (so a read-only target, a directory
// or a target another program holds is refused), and the copy is written
// beside it and put in its place only when complete: a copy that fails or
// is cut short leaves the target as it was, with its name and permissions.
//
// Returns 0 when copied; the DOS code when the source cannot be opened
// (2 missing file, 3 missing directory, 5 refused, 32 held by another);
// -1 for every other failure, among them an empty name and a source and
// target that are the same file by any two names (nothing is touched then).
// Names are used up to a character of code 0.
int16_t copyfile(const std::string& source, const std::string& target, CopyBuffers& buffers);

}  // namespace flagor
