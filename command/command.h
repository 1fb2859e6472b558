// The skeleton of the suite's seven commands: how each takes --help and
// --version, how its messages read, and the exit codes of the tool
// adapters. A command's code is a function NAME_main(argc, argv) in a
// library of its own; its program's main calls it (filearea_command in
// the top CMakeLists.txt makes that main), so that a test can run the same
// code with a double in the host's place (tools/testing/faultrun.cc).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace command {

// How a command takes its words.
enum class Kind {
  kDos,      // testor, flagor, stampor: --help (or -h, /?) and --version as
             // the first word of the command tail, in any letter case, as
             // the programs upper-case their command line
  kCommand,  // runbat, filearea-check: --help (or -h) and --version as the
             // first argument
  kAdapter,  // pkunzip, scan: --help and --version as the only argument
             // (a batch starts them with arguments of its own)
};

struct Identity {
  const char* name;  // "pkunzip"
  Kind kind;
};

// The seven.
inline constexpr Identity kTestor{"testor", Kind::kDos};
inline constexpr Identity kFlagor{"flagor", Kind::kDos};
inline constexpr Identity kStampor{"stampor", Kind::kDos};
inline constexpr Identity kRunbat{"runbat", Kind::kCommand};
inline constexpr Identity kCheck{"filearea-check", Kind::kCommand};
inline constexpr Identity kPkunzip{"pkunzip", Kind::kAdapter};
inline constexpr Identity kScan{"scan", Kind::kAdapter};

// The exit codes of the tool adapters.
inline constexpr int kDone = 0;          // unpacked, clean
inline constexpr int kFailed = 1;        // damaged or not testable, found
inline constexpr int kUsage = 2;         // wrong usage
inline constexpr int kCannotWork = 126;  // the machine is at fault

enum class InfoRequest { kNone, kHelp, kVersion };

// What the first word of a DOS command tail asks for; letter case is not
// significant, as the programs upper-case their command line.
InfoRequest info_request(std::string_view tail);

// What the command line of a command of `kind` asks for.
InfoRequest info_request(Kind kind, int argc, char** argv);

// "NAME (file area tools) VERSION"
std::string version_line(std::string_view name);

// Answers a request for --help (`help`, whole lines each ending with "\n",
// on standard output) or --version in the command line and ends the
// program with exit code 0; returns when there is none.
void answer_info(const Identity& who, int argc, char** argv, std::string_view help);

// `text` in lines of at most `width` columns for a help text, broken at
// blanks (a word longer than a line stands alone on one): the first line
// begins with `first`, the others with `rest`, and each ends with "\n".
std::string wrap(std::string_view text, std::string_view first = "", std::string_view rest = "",
                 size_t width = 80);

// A message of the command on standard error, one line: "NAME: TEXT",
// every control byte of the text shown as `?`.
void say(const Identity& who, std::string_view text);
// Whether `line` is a message of the command (what say wrote), and its
// text in `text`.
bool said_by(const Identity& who, std::string_view line, std::string_view* text = nullptr);

}  // namespace command
