// The pieces of the nightly command (filearea-check.cc) that its other
// commands share: the audit (audit.h) runs the same programs with the same
// status files, checks the same set-up, applies its results with the same
// FLAGOR run and ends with the same summary and exit codes.
//
// Everything here runs on the command's main thread: the messages, the
// environment, the steps that stop the check.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/block.h"
#include "host/host.h"
#include "records/records.h"
#include "tools/check/checkconfig.h"

namespace check {

inline constexpr int kNightRan = 0;
inline constexpr int kStepFailed = 1;
inline constexpr int kBadUse = 2;
inline constexpr int kNotAllDealtWith = 3;
inline constexpr int kAnotherCheck = 4;

// runbat has 10 seconds to end its program after a stop; it gets more.
inline constexpr unsigned kStopBoundSeconds = 20;
// Uploads named one by one in the log; the rest are counted.
inline constexpr long kNamedInLog = 20;
// The adapters' verdict lines of a batch, in the folder it runs in.
inline constexpr const char* kVerdictName = "verdicts.lst";
// An entry of problems.lst that the night adds for an upload that goes
// into the quarantine untested (FLAGOR marks its line so).
inline constexpr char kUntestedEntry = 'U';

extern check::Config config;
extern std::string config_name;  // as given on the command line
extern std::string folder;       // where the programs lie

// What the summary counts.
struct Night {
  long tested = 0, damaged = 0, infected = 0;
  long removed = 0;     // deleted, or quarantined
  long unmarked = 0;    // removed with no list line marked
  long not_removed = 0;  // failed, and still there
  long left_out = 0, left_out_quarantined = 0;
  long outside = 0;      // entries that name no upload of the area, left alone
  long stamped = 0;
  bool quarantine = false;
  bool stamps = true;    // the summary counts stamps (the audit sets none)
};
extern Night night;

void log(const std::string& text);
std::string in_quotes(std::string_view text);
// The summary line on standard output, `ending` before its line end.
void summary(const std::string& ending = "");
// Logs `text`, prints the summary with "stopped at STEP" and exits with 1.
[[noreturn]] void step_failed(const std::string& step, const std::string& text);
// After a stop request nothing more runs or changes: logs it, prints the
// summary and ends by the signal.
void check_stop(const std::string& step);
std::string help();
std::string dos_text(const host::Error& e);
bool read_config(const std::string& path, std::string& why, check::Config& into = config);
// Relative folders are taken from the folder the check starts in.
void absolute_folders();

bool exists(const std::string& path);
bool is_folder(const std::string& path);
// A DOS name's host path, "" when it cannot be mapped.
std::string mapped(const std::string& dos);
// A DOS folder path as a name to map, without the separator at its end.
std::string folder_name(std::string dos);
// A step's program beside this one, "" when it is not there.
std::string program_path(const char* name);
std::string local_time(const char* form);

// The pieces of a file that `delimiter` ends, one after another, as
// std::getline reads them: every piece the delimiter ends, and the last
// one when it is not empty. A file that cannot be read has none, and one
// whose read fails ends there.
class Pieces {
 public:
  Pieces(const std::string& path, char delimiter) : delimiter_(delimiter) {
    if (file_.open(path)) done_ = true;
  }
  bool next(std::string& piece) {
    piece.clear();
    for (;;) {
      if (pos_ == len_) {
        if (done_) return !piece.empty();
        if (block_.empty()) block_.resize(base::kBlock);
        if (file_.read(block_.data(), block_.size(), len_) || len_ == 0) {
          done_ = true;
          len_ = 0;
        }
        pos_ = 0;
        continue;
      }
      const char* start = block_.data() + pos_;
      const char* end = static_cast<const char*>(std::memchr(start, delimiter_, len_ - pos_));
      if (!end) {
        piece.append(start, len_ - pos_);
        pos_ = len_;
        continue;
      }
      piece.append(start, static_cast<size_t>(end - start));
      pos_ += static_cast<size_t>(end - start) + 1;
      return true;
    }
  }

 private:
  host::InputFile file_;
  char delimiter_;
  std::vector<char> block_;
  size_t pos_ = 0, len_ = 0;
  bool done_ = false;
};

// --- the programs and their status files ---------------------------------

using StatusLine = std::function<void(const records::Fields&)>;

struct Status {
  bool ended = false;
  std::string failure;  // the failure report and what failed
};

// Reads a status file line by line, handing every line but failure and
// end on.
Status read_status(const std::string& path, const StatusLine& each);

// The check's own files, for TESTOR and FLAGOR (FILEAREA_OWN_FILES).
std::string own_files();
// The configuration's variables and the own files, for every program.
void set_environment();

// The set-up's problems, each "" when there is none.
std::string drive_problem(const std::string& name, const std::string& value);
std::string run_folder_problem();
std::string fault_record_problem();
std::string layout_problem();
std::string quarantine_problem();
// `path` gets the work folder's host path.
std::string work_folder_problem(std::string& path);
// Empties a folder of the check's own of what a killed run left there.
void empty_work_folder(const std::string& path);
// A fault record that the tools' self-checks no longer bear out goes.
void clear_mended_fault();

// The check's start: stop requests caught and passed on, the drives'
// folders checked, the environment set, and the run folder held for the
// whole check (one check of an area at a time) and entered. False, with the
// refusal logged and printed, when another check holds it; the check then
// returns kAnotherCheck.
bool hold_area(host::Handle& lock);
// The work folder checked (work_folder_problem) and held; false, with the
// refusal logged and printed, when a batch holds it.
bool hold_work_folder(std::string& work, host::Handle& lock);

// What runbat said of a refused or stopped batch, from runbat.out in the
// folder `dir` of the run folder ("" for the run folder itself).
std::string runbat_cause(bool refused, const std::string& dir = "");
// Notes a scanned line's note (a fallback, the signatures' age) for the
// log and the summary.
void note_scan(const records::Scanned& sc);

// FLAGOR over the run folder's problems.lst, counted into `night`.
void run_flagor();

}  // namespace check
