// The usage text of the two programs that work through a directory list,
// FLAGOR and STAMPOR: both take dirfile, dirpath and tempdirfile, and both
// print these same seven lines (the command named is stampor for both).
#pragma once

namespace dirlist {

void print_usage();

}  // namespace dirlist
