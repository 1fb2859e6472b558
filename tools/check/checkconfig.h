// The configuration of filearea-check: KEY=VALUE lines that a systemd unit
// can load unchanged as its EnvironmentFile, so that both read the same
// values. Blank lines and lines starting with # or ; are comments. A value
// holding `\` (every DOS path does) goes in single quotes, which keep every
// byte; double quotes and bare values may not hold `\`, `$`, a backquote or
// a quote, since systemd would read them otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace check {

// What a key of the configuration is for.
enum class Key {
  kEnv,      // passed on to the programs as it stands
  kAdapter,  // an adapter's setting (tools/adapters/settings.h), passed on
  kRunDir, kWork, kDirfile, kDirpath, kTempdirfile, kNewList, kReplace,
  kSignatureDays,  // the night's own: a whole number of days above 0
};

// The keys of the night and of its programs, one row each, in the order
// filearea-check --help names them (`note`: what it says of the key
// besides its name). Besides these: the drives' folders
// (FILEAREA_DRIVE_X) and every setting of the adapters, whose table
// (tools/adapters/settings.h) says how each is read. A key added here or
// there is read, passed on and named.
struct KeyRow {
  const char* name;
  Key key;
  const char* note;
};
inline constexpr KeyRow kKeys[] = {
    {"FILEAREA_RUN_DIR", Key::kRunDir, ""},
    {"FILEAREA_WORK", Key::kWork, ""},
    {"FILEAREA_DIRFILE", Key::kDirfile, ""},
    {"FILEAREA_DIRPATH", Key::kDirpath, ""},
    {"FILEAREA_TEMPDIRFILE", Key::kTempdirfile, ""},
    {"FILEAREA_NEW_LIST", Key::kNewList, ""},
    {"FILEAREA_REPLACE_LIST", Key::kReplace, ""},
    {"FILEAREA_QUARANTINE", Key::kEnv, ""},
    {"FILEAREA_SIGNATURES_MAX_DAYS", Key::kSignatureDays,
     "(the signatures' age past which the night and --check say so, 7)"},
};

inline constexpr long kSignatureDaysDefault = 7;

// The paragraphs of --help that name every key, the adapters' settings
// with what each is, lines of at most 80 characters.
std::string keys_help();

struct Config {
  // Passed on to every program: FILEAREA_DRIVE_X, FLAGOR's quarantine and
  // the adapters' settings that are text, folders and files among them.
  std::vector<std::pair<std::string, std::string>> environment;
  // Passed on too: the adapters' settings that are numbers, the unpack
  // bounds (FILEAREA_UNPACK_MAX_*) among them.
  std::vector<std::pair<std::string, std::string>> bounds;
  std::string run_dir;      // host folder with testfils.lst; the programs run there
  std::string work;         // TESTOR's work path
  std::string dirfile;      // the directory list
  std::string dirpath;      // the folder of the listed files
  std::string tempdirfile;  // FLAGOR's working copy of the list
  std::string new_list;     // the list STAMPOR writes
  bool replace_list = false;  // put the new list in the place of dirfile
  long signature_days = kSignatureDaysDefault;  // older signatures are named
};

// Reads the text of a configuration file. On a fault returns false and
// `why` says what is wrong, with the line number when a line is at fault.
bool parse_config(std::string_view text, Config& config, std::string& why);

}  // namespace check
