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
  kEnv,    // passed on to the programs and adapters as it stands
  kBound,  // passed on too: a whole number above 0
  kRunDir, kWork, kDirfile, kDirpath, kTempdirfile, kNewList, kReplace,
  kSignatureDays,  // the night's own: a whole number of days above 0
};

// The keys, one row each, in the order filearea-check --help names them
// (`note`: what it says of the key besides its name). Besides these: the
// drives' folders (FILEAREA_DRIVE_X) and every unpack bound of
// tools/adapters/bounds.h. A key added here is read, passed on and named.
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
    {"FILEAREA_SCAN_DB", Key::kEnv, ""},
    {"FILEAREA_CLAMD_SOCKET", Key::kEnv, ""},
    {"FILEAREA_CLAMD_CONF", Key::kEnv, ""},
    {"FILEAREA_SCAN_MAX_SECONDS", Key::kBound, "(scan's time for one upload)"},
    {"FILEAREA_SIGNATURES_MAX_DAYS", Key::kSignatureDays,
     "(the signatures' age past which the night and --check say so, 7)"},
};

// The largest file the scanner reads whole (clamd's and clamscan's file
// size limit is a 32-bit count): a file of an upload past it is too large
// to scan, and its upload untested. An unpack bound past it is refused by
// --check, since the scanner cannot be given it.
inline constexpr uint64_t kScannerLargestFile = 2147483645;
inline constexpr long kSignatureDaysDefault = 7;

// The paragraph of --help that names every key, lines of at most 80
// characters.
std::string keys_help();

struct Config {
  // Passed on to every program: FILEAREA_DRIVE_X and the adapters' and
  // FLAGOR's settings, folders and files among them.
  std::vector<std::pair<std::string, std::string>> environment;
  // Passed on too: the unpack bounds (FILEAREA_UNPACK_MAX_*), numbers.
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
