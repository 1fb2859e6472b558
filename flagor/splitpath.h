// Splitting a DOS file path into drive letter, directory and file
// name.
#pragma once

#include <cstdint>
#include <string>

namespace flagor {

// `\`, `/` and `:` separate; no other character does, and none is changed
// or checked. Each part goes into its output from the output's first
// character; the output keeps its length and what the part does not cover
// stays as the caller left it. An output whose part is empty or absent is not
// touched. A part longer than its output fills the output and is cut there;
// its count still gives the part's full length, so the caller can tell.
//
// `hasdrive` is 1 when a drive letter stands before the colon nearest to the
// file name. A colon with nothing before it (":F.ZIP", ":\F.ZIP") gives no
// drive: `hasdrive` 0 and `drive` untouched; it still separates.
// The root directory comes back as the one separator it is written with.
void splitpath(const std::string& path, std::string& drive, int16_t& hasdrive, std::string& dir,
               int16_t& dirlen, std::string& fname, int16_t& fnamelen);

}  // namespace flagor
