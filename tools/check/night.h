// What the parts of filearea-check share: the configuration and the
// night's counts, the log and the summary, the way out of a step that
// cannot run, the run folder's files and the programs it runs. Each job
// has a file of its own:
//
//   filearea-check.cc  the command: its words, its help, --restore
//   night.cc           this file's pieces
//   setup.cc           what every step needs, the run files of another
//                      night, a mended fault, the list taken from the board
//   steps.cc           the night: TESTOR, runbat, what FLAGOR is given,
//                      FLAGOR, the list put aside, STAMPOR, the new list
//   dryrun.cc          --check
//   intake.*           the list of uploads on its way through a night
//   restore.*          a quarantined upload put back
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "records/records.h"
#include "records/verdicts.h"
#include "tools/check/checkconfig.h"

namespace check {

inline constexpr int kNightRan = 0;
inline constexpr int kStepFailed = 1;
inline constexpr int kBadUse = 2;
inline constexpr int kNotAllDealtWith = 3;
inline constexpr int kAnotherCheck = 4;

// runbat has 10 seconds to end its program after a stop; it gets more.
inline constexpr unsigned kStopBoundSeconds = 20;
// Upload lists kept under a dated name in the run folder.
inline constexpr size_t kListsKept = 7;
// Uploads named one by one in the log; the rest are counted.
inline constexpr long kNamedInLog = 20;
// The longest quotation of a program's own message.
inline constexpr size_t kQuoted = 300;
// The most of an adapter's reason for a verdict that the log shows (all of
// it is in the night's record).
inline constexpr size_t kReasonShown = 1000;
// The adapters' verdicts of tonight, in the run folder.
inline constexpr const char* kVerdictName = "verdicts.lst";

extern Config config;
extern std::string config_name;  // as given on the command line
extern std::string folder;       // where the programs lie

struct Night {
  long tested = 0, damaged = 0, infected = 0;
  long removed = 0;      // deleted, or quarantined
  long deleted_instead = 0;  // deleted, the quarantine on but unable to take them
  long unmarked = 0;     // removed with no list line marked
  long not_removed = 0;  // failed, and still there
  long left_out = 0, left_out_quarantined = 0;
  long outside = 0;      // entries that name no upload of the area, left alone
  long stamped = 0;
  bool quarantine = false;
  bool stamps = true;    // the summary counts stamps (the audit sets none)
};
extern Night night;

// The scanner's notes of the night (a fallback from clamd, the
// signatures' age), each once, for the summary.
extern std::vector<std::string> scan_notes;
inline constexpr size_t kNotesKept = 4;

// --- the log --------------------------------------------------------------

void log(const std::string& text);
// A text of a list, a program or an upload as the log shows it: control
// bytes as `?`, at most `most` bytes of it and "..." for the rest.
std::string shown(std::string_view text, size_t most);
std::string in_quotes(std::string_view text);  // shown(text, kQuoted) in quotes
// The summary line on standard output, `ending` after it.
void summary(const std::string& ending = "");
[[noreturn]] void step_failed(const std::string& step, const std::string& text);
// After a stop request nothing more runs or changes.
void check_stop(const std::string& step);
// What an error of the host means, as the log says it.
std::string dos_text(const host::Error& e);

// --- files -----------------------------------------------------------------

// The pieces of a file that `delimiter` ends, one after another, as
// std::getline reads them: every piece the delimiter ends, and the last
// one when it is not empty. A file that cannot be read has none, and one
// whose read fails ends there.
class Pieces {
 public:
  Pieces(const std::string& path, char delimiter);
  bool next(std::string& piece);

 private:
  host::InputFile file_;
  char delimiter_;
  std::vector<char> block_;
  size_t pos_ = 0, len_ = 0;
  bool done_ = false;
};

bool read_config(const std::string& path, std::string& why, Config& into = config);
bool exists(const std::string& path);
bool is_folder(const std::string& path);
// A DOS name as the host maps it; "" when it cannot.
std::string mapped(const std::string& dos);
// A DOS folder path as a name to map: without the separator at its end,
// but for a drive's or the root's own ("D:\WORK\" -> "D:\WORK").
std::string folder_name(std::string dos);
// Whether `inner` is the folder `outer` or lies somewhere under it.
bool is_within(const std::string& outer, std::string inner);
// Relative folders are taken from the folder the check starts in.
void absolute_folders();

// --- the programs ------------------------------------------------------------

// A step's program beside this one, as the host finds it (on Windows with
// its extension, which starting it needs); "" when it is not there.
std::string program_path(const char* name);
// An adapter as an installed runbat finds it: in the suite's private
// folder, else along PATH.
std::string adapter_path(const char* name);
// Runs a program with standard input from the null device and standard
// output into the file `out` (created or emptied), standard error too when
// `errors_too`, else this process's; in the folder `cwd` when given.
host::Outcome run_to_file(const std::string& path, const std::vector<std::string>& args,
                          const std::string& out, bool errors_too, const std::string& cwd = "");

using StatusLine = std::function<void(const records::Fields&)>;
struct Status {
  bool ended = false;
  std::string failure;  // the failure report and what failed
};
// Reads a status file line by line, handing every line but failure and
// end on.
Status read_status(const std::string& path, const StatusLine& each);
// Runs one of the three DOS programs in the run folder (or the folder
// `cwd` in it), its console to NAME.out and its status to NAME.status in
// the run folder, and stops the check when it did not end as it should.
void run_dos(const char* name, const std::vector<std::string>& args, const StatusLine& each,
             const std::string& cwd = "");
// Runs an adapter's self-check, as runbat would before a batch: why the
// adapter cannot work here, or "" when it can; `last` gets the last line
// it said.
std::string self_check(const char* name, std::string& last);

// The age in days that scan's words for the signatures give ("signatures
// of 2027-01-02 (9 days old), by ..."), or -1 when they give none; and
// what the summary says of signatures older than the bound ("" for
// younger ones).
long signature_days(std::string_view text);
std::string aged(std::string_view part);

// The check's own files, for TESTOR and FLAGOR (FILEAREA_OWN_FILES).
std::string own_files();
// The configuration's variables and the own files, for every program.
void set_environment();

// --- set-up (setup.cc) -------------------------------------------------------

// Each: what keeps a night from running, with what to do, or "".
std::string drive_problem(const std::string& name, const std::string& value);
std::string run_folder_problem();
std::string fault_record_problem();
std::string layout_problem();
std::string quarantine_problem();
// The work folder: there, a folder, and none that the batch's emptying of
// it could harm; `path` gets its host path.
std::string work_folder_problem(std::string& path);
// Empties the work folder of what a killed run left there.
void empty_work_folder(const std::string& path);
// The run files a night writes, in the run folder; those of an earlier
// night are removed before TESTOR, or the night stopped.
std::vector<std::string> run_files();
void remove_stale_run_files();
// A standing fault record that the self-checks no longer bear out removed.
void clear_mended_fault();
// The board's testfils.lst taken and added to the list under test; false
// when there is nothing to test.
bool take_list();

// The check's start: stop requests caught and passed on, the drives'
// folders checked, the environment set, and the run folder held for the
// whole check (one check of an area at a time) and entered. False, with the
// refusal logged and printed, when another check holds it; the check then
// returns kAnotherCheck.
bool hold_area(host::Handle& lock);
// The work folder checked (work_folder_problem) and held; false, with the
// refusal logged and printed, when a batch holds it.
bool hold_work_folder(std::string& work, host::Handle& lock);

// --- the night and --check -----------------------------------------------------

int night_run();
int dry_run();

// --- what the audit (audit.h) runs of the night's steps (steps.cc) ----------------

// What runbat said of a refused or stopped batch, from runbat.out in the
// folder `dir` of the run folder ("" for the run folder itself).
std::string runbat_cause(bool refused, const std::string& dir = "");
// A scanned line's note (a fallback, the signatures' age), logged once and
// kept for the summary.
void note_scan(const records::Scanned& sc);
// FLAGOR over the run folder's problems.lst, counted into `night`; the list
// as it was before goes to `record` in the run folder ("": the night's
// own record, in tonight/).
void run_flagor(const std::string& record = "");
std::string local_time(const char* form);

// The number a verdict line gives its batch line, or -1.
long batch_line(const std::string& text);
// The adapters' lines of the verdict file `verdicts`, each handed on with
// the entry of the upload it is about, tied to it by the batch line it
// carries in the batch `batch` ("" when it names none).
void read_verdicts(const std::string& verdicts, const std::string& batch,
                   const std::function<void(const std::string&, const records::Verdict&)>& verdict,
                   const std::function<void(const std::string&, const records::Scanned&)>& scanned);
// Why pkunzip left an upload untested, as its verdict line says it (the
// format, the reason, the package whose tool would test it), for a message.
std::string untested_reason(const records::Verdict& v);
// The entries of a batch (testfils.bat) by the numbers of their pkunzip
// lines ("pkunzip ENTRY WORKPATH"), asked for in the order of the batch:
// one reading of the batch for all of them.
class BatchEntries {
 public:
  explicit BatchEntries(std::string batch = "testfils.bat");
  // The entry of batch line `number`, or `otherwise` when that line is no
  // pkunzip line.
  std::string entry(long number, const std::string& otherwise);

 private:
  std::string batch_;
  std::unique_ptr<Pieces> in_;
  std::string line_;
  long at_ = 0;
};

}  // namespace check
