// The answer to a request for information on the command line: --help (or
// -h, /?) and --version as the first word print a short text on standard
// output and end the program with exit code 0, before it touches any file.
#pragma once

#include <string_view>

namespace rt {

enum class InfoRequest { kNone, kHelp, kVersion };

// What the first word of the command tail asks for; letter case is not
// significant, as the programs upper-case their command line.
InfoRequest info_request(std::string_view tail);

// Answers a request in the program's command line and ends the program;
// returns when there is none. `name` is the command's name ("testor"),
// `help` its help text, whole lines each ending with "\n".
void answer_info(int argc, char** argv, std::string_view name, std::string_view help);

}  // namespace rt
