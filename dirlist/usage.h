// The usage text of the two programs that work through a directory list,
// FLAGOR and STAMPOR: both take dirfile, dirpath and tempdirfile, and both
// print the same seven lines, each naming its own command.
#pragma once

#include <string_view>

namespace dirlist {

// `command` is the program's command in lower case ("flagor", "stampor").
void print_usage(std::string_view command);

}  // namespace dirlist
